// The frame loop and the ends of an export, on a fake compression session: frame times and
// stamps, the −2098 fallback, encode and render failures, bad destinations and sizes.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "ExportFixtures.h"
#include "composition/CompositionRectangularObject.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaultsController.h"

namespace tvx {

// Reaches the save panel's ending without a panel.
class MovieExporterTestAccess {
 public:
  static void endPanel(MovieExporter& e, bool ok, const QString& path) { e.didEndSaveSheet(ok, path); }
};

namespace {

// A visible object that cannot draw.
class FailingObject : public CompositionRectangularObject {
 public:
  // Returning false is how an object reports that it could not draw; the exporter turns it into
  // the status -1 in its alert.
  bool synchronouslyRenderToRect(const Rect&, CompositionTime) override { return false; }
};

class ExporterTest : public test::ExportFixture {
 protected:
  // Puts the rate where configureVideoSettings(true) looks for it, so it has to run before
  // startExport. The other values stay at the start settings.
  void storeFrameRate(float rate) {
    QTAtomContainer c;
    VideoCompressionSettings s = customStartVideoSettings();
    s.frameRate = rate;
    writeVideoSettings(c, s);
    UserDefaults::standardUserDefaults().setData(c.bytes(), kCompositionVideoPresetKey);
  }
  // Runs the event loop until the delegate heard the end (bounded by passes, not by time).
  void runToEnd() {
    // The pattern matches parts of words with case, so "disableCancel" does not end the wait. An
    // end left from an earlier run does, which is why tests that export twice clear the events
    // first.
    for (int pass = 0; pass < 100000 && delegate.events.filter(QRegularExpression("done|cancelled|failed")).isEmpty();
         ++pass)
      QCoreApplication::processEvents();
  }
  // The order matters: the settings are loaded first, then the movie file is made, and the session
  // starts last. Frames are still to come when this returns, so the caller goes on with runToEnd.
  Ref<MovieExporter> startExport(const QString& path) {
    auto e = makeExporter();
    e->configureVideoSettings(true);
    EXPECT_TRUE(e->createMovieAtPath(path));
    e->startExportSessionWithExportSheetController(nullptr);
    return e;
  }
  QString path() const { return dir.filePath(QStringLiteral("out.mov")); }
  QTemporaryDir dir;
  test::FakeSessionFactory factory;
};

TEST_F(ExporterTest, FrameTimesAndStamps) {
  struct Case {
    double length;
    float rate;
    int frames;
    int64_t step;
  };
  // The count is the whole steps in the length plus two. 10 s are 6000 units, and 6000 / 20 + 2 =
  // 302; 10.01 s are 6006 units and still hold 300 whole steps. Half a second at 24 fps gives 300
  // / 25 + 2 = 14.
  for (Case c : {Case{10.0, 30, 302, 20}, Case{10.01, 30, 302, 20}, Case{10.0, 29.97f, 302, 20}, Case{0.5, 24, 14, 25}}) {
    SCOPED_TRACE(testing::Message() << c.length << " s at " << c.rate << " fps");
    // The fake session adds to its script, so stamps and the completion count of the case before
    // would be counted again without this.
    factory.script = {};
    delegate.events.clear();
    delegate.progress.clear();
    while (!container->objects().isEmpty()) container->removeObject(container->objects().first().get());
    add(0, c.length);
    storeFrameRate(c.rate);
    auto e = startExport(path());
    runToEnd();
    ASSERT_EQ(delegate.events, QStringList{QStringLiteral("done")});
    ASSERT_EQ(int(factory.script.displayTimes.size()), c.frames);
    for (int k = 0; k < c.frames; ++k) ASSERT_EQ(factory.script.displayTimes[size_t(k)], k * c.step) << k;
    EXPECT_EQ(factory.script.completed, 1);
    EXPECT_EQ(int(delegate.progress.size()), c.frames);
    // The last stamps lie past the end of the composition, 6020 units against 6000 in the first
    // case, yet progress stops at exactly 1.
    EXPECT_DOUBLE_EQ(delegate.progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(delegate.progress.begin(), delegate.progress.end()));
    EXPECT_FALSE(container->isInExport());
    EXPECT_TRUE(QFileInfo::exists(path()));
  }
}

TEST_F(ExporterTest, NotThreadSafeCompressorFallsBackOnceThenFails) {
  add(0, 1);
  // The script lists the results of the encode calls in order; calls after the end of the list
  // succeed, so here the first alone is refused.
  factory.script.statuses = {kCompressorNotThreadSafe};
  auto e = startExport(path());
  runToEnd();
  EXPECT_EQ(delegate.events, (QStringList{QStringLiteral("disableCancel"), QStringLiteral("done")}));
  EXPECT_TRUE(e->rendersOnMainThread());
  EXPECT_EQ(factory.script.displayTimes.front(), 0);  // the refused frame again
  // One second at 24 fps is 600 / 25 + 2 = 26 frames: the refused attempt leaves no stamp of its
  // own and no frame is lost.
  EXPECT_EQ(factory.script.displayTimes.size(), 26u);

  delegate.events.clear();
  factory.script = {};
  // The first refusal moves the drawing to the main thread and the frame is tried again. The
  // second comes when that way out is already used, so it ends the export like any other encode
  // error.
  factory.script.statuses = {kCompressorNotThreadSafe, 0, kCompressorNotThreadSafe};
  auto again = startExport(path());
  runToEnd();
  EXPECT_EQ(delegate.events, (QStringList{QStringLiteral("disableCancel"), QStringLiteral("failed")}));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_TRUE(alerts[0].message.contains(QStringLiteral("-2098"))) << alerts[0].message.toStdString();
  // The successful export before left a file at this same path, so its absence shows that the
  // failed one cleaned up.
  EXPECT_FALSE(QFileInfo::exists(path()));
}

TEST_F(ExporterTest, EncodeAndRenderFailuresEndTheExportAndRemoveTheFile) {
  add(0, 2);
  // Three frames go through before the fourth fails, so the export is well under way and has a
  // file to remove.
  factory.script.statuses = {0, 0, 0, kExportEncodeFailure};
  auto e = startExport(path());
  runToEnd();
  EXPECT_EQ(delegate.events, QStringList{QStringLiteral("failed")});
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, localizedString(QStringLiteral("Movie_Export_Error_Title")));
  EXPECT_TRUE(alerts[0].message.contains(QString::number(kExportEncodeFailure)));
  EXPECT_FALSE(QFileInfo::exists(path()));
  EXPECT_FALSE(container->isInExport());

  alerts.clear();
  delegate.events.clear();
  factory.script = {};
  auto failing = std::make_shared<FailingObject>();
  failing->initWithCompositionObjectsContainer(container);
  failing->setStartTimeEndTime(CompositionTime(1), CompositionTime(2));
  failing->setRectForTime(Rect(0, 0, 50, 50), CompositionTime(1));
  container->addObject(failing);
  auto second = startExport(path());
  runToEnd();
  EXPECT_EQ(delegate.events, QStringList{QStringLiteral("failed")});
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_TRUE(alerts[0].message.contains(QStringLiteral("-1")));
  // At 24 fps frame k is drawn at k * 25 units. Frames 0 to 23 end at 575, and frame 24 falls on
  // 600, the second at which the failing object appears.
  EXPECT_EQ(factory.script.displayTimes.size(), 24u);  // the frames before the object's first
  EXPECT_FALSE(QFileInfo::exists(path()));
}

TEST_F(ExporterTest, UnwritableDestinationAndTinySizesAreRefusedBeforeAFileIsMade) {
  add(0, 2);
  // A folder that cannot be written to, whoever runs the test: a plain file in the way.
  QFile blocker(dir.filePath(QStringLiteral("blocker")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QString locked = dir.filePath(QStringLiteral("blocker/out.mov"));
  auto e = makeExporter();
  e->configureVideoSettings(true);
  MovieExporterTestAccess::endPanel(*e, true, locked);
  // The refusal reaches the delegate in a later pass of the event loop, not inside the call; the
  // small bound keeps a missing event from hanging the test.
  for (int pass = 0; pass < 100 && delegate.events.isEmpty(); ++pass) QCoreApplication::processEvents();
  EXPECT_EQ(delegate.events, QStringList{QStringLiteral("failed")});
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].message, localizedString(QStringLiteral("Movie_Export_Error_StorageCreation")));
  EXPECT_FALSE(QFileInfo::exists(locked));
  EXPECT_EQ(factory.script.encodeCalls, 0);

  alerts.clear();
  delegate.events.clear();
  // A height of 100 is too small to export, and the panel's ending refuses it with the parameter
  // error although the destination is fine.
  setCanvas(320, 100);
  auto tiny = makeExporter();
  tiny->configureVideoSettings(true);
  MovieExporterTestAccess::endPanel(*tiny, true, path());
  for (int pass = 0; pass < 100 && delegate.events.isEmpty(); ++pass) QCoreApplication::processEvents();
  EXPECT_EQ(delegate.events, QStringList{QStringLiteral("failed")});
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_TRUE(alerts[0].message.contains(QString::number(kExportParameterError)));
  EXPECT_FALSE(QFileInfo::exists(path()));

  // A cancelled panel ends the export with nothing made.
  delegate.events.clear();
  // No event loop runs between this call and the check: a cancelled panel tells the delegate at
  // once.
  MovieExporterTestAccess::endPanel(*tiny, false, QString());
  EXPECT_EQ(delegate.events, QStringList{QStringLiteral("cancelled")});
}

TEST_F(ExporterTest, TheChimeNeedsTheDelegateAndTheSetting) {
  add(0, 0.2);
  const QString key = QStringLiteral("values.playSoundWhenCompositionExportDone");
  const auto& values = UserDefaultsController::sharedUserDefaultsController();
  // These defaults are shared by the process, so the value is kept here and put back at the end;
  // otherwise later tests would run with this test's last setting.
  const QVariant saved = values->valueForKeyPath(key);
  // Either side can silence the chime: the delegate by its answer, the user by the setting. A
  // sound needs a yes from both.
  for (auto [delegateAllows, setting, heard] : {std::tuple{true, true, 1}, {true, false, 0}, {false, true, 0}}) {
    chimes.clear();
    delegate.events.clear();
    delegate.playsSound = delegateAllows;
    values->setValueForKeyPath(setting, key);
    auto e = startExport(path());
    runToEnd();
    EXPECT_EQ(chimes.size(), heard) << delegateAllows << setting;
    if (heard) { EXPECT_EQ(chimes.value(0), QStringLiteral("ExportDone")); }
  }
  values->setValueForKeyPath(saved, key);
}

TEST_F(ExporterTest, OddSizesRoundDownToEvenForTheTrackTheBufferAndTheFields) {
  setCanvas(641, 481);
  add(0, 0.1);
  auto e = startExport(path());
  runToEnd();
  // The session is created with the rounded size. If the track or the fields kept 641 x 481, they
  // would disagree with the frames that the encoder delivers.
  EXPECT_EQ(factory.settings.width, 640);
  EXPECT_EQ(factory.settings.height, 480);
  EXPECT_EQ(e->exportSizeWidthField()->text(), QStringLiteral("640"));
}

}  // namespace
}  // namespace tvx
