// The compressor: the favourite with and without stored settings, the video-site preset's size
// warning, chosen components and their dialogs, the one end each export reports (cancel wins,
// codes reach exportError), the temporary file and the progress bar.

#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <latch>

#include "LibraryExportFixtures.h"
#include "export/library/LibraryExportPresets.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx::test {
namespace {

// Records the size alert for one scope: the constructor installs a handler that captures this, and
// the destructor removes it again. The object must stay where it was built while the handler is
// installed, since a copy or move would leave the handler pointing at the old one.
struct SizeWarning {
  SizeWarning() {
    setSizeWarningAlert([this](const QString& title, const QString& message, const QString& def,
                               const QString& alt, QWidget*) {
      shown << title << message << def << alt;
      return scaleDown;
    });
  }
  ~SizeWarning() { setSizeWarningAlert({}); }
  // Each alert appends four strings in the order title, message, default button, alternative
  // button, so a size of 4 means exactly one alert was shown.
  QStringList shown;
  bool scaleDown = true;
};

// The favourite lives in the process-wide user defaults, so it is removed before and after each
// test. Otherwise settings confirmed in one test would become the starting values of the next.
struct CompressorTest : ::testing::Test {
  void SetUp() override { UserDefaults::standardUserDefaults().removeObjectForKey(kFavoriteExportKey); }
  void TearDown() override { UserDefaults::standardUserDefaults().removeObjectForKey(kFavoriteExportKey); }
  Ref<AVCompressor> compressor(const QString& source, const QString& target) {
    auto c = alloc<AVCompressor>();
    c->initWithSourceMovie(source, target, &delegate);
    return c;
  }
  // Decodes the settings container the compressor holds, with the MooV exporter's defaults as the
  // base, so a test can compare fields instead of raw bytes. The result is optional and has to be
  // checked before it is dereferenced.
  std::optional<LibraryExportSettings> sent(const AVCompressor& c) {
    return readLibraryExportSettings(c.gExportSettings(), fourCC("MooV"), exporterDefaultSettings(fourCC("MooV")));
  }
  QTemporaryDir dir;
  RecordingCompressorDelegate delegate;
  ScriptedLibraryDialog dialog;
};

TEST_F(CompressorTest, FavoriteStartsFromItsDefaultsThenFromTheConfirmedSettings) {
  const QString source = writeFixture(dir, "rec.mov", layeredRecording(QSize(64, 48), 3));
  dialog.edit = [](LibraryExportSettings& s) { s.video.frameRate = 12; };
  auto first = compressor(source, dir.filePath("first.tmp"));
  ASSERT_TRUE(first->doExportForTarget(kExportTargetFavorite));
  ASSERT_EQ(dialog.shown.size(), 1u);
  // The dialog has to open with the start values, while the edit above changes the frame rate only
  // in what gets confirmed.
  EXPECT_EQ(dialog.shown[0].video, favoriteStartSettings().video);
  EXPECT_EQ(dialog.shown[0].size, QSize(480, 320));
  EXPECT_EQ(dialog.shown[0].sound, favoriteStartSettings().sound);
  const QByteArray stored = UserDefaults::standardUserDefaults().dataForKey(kFavoriteExportKey);
  ASSERT_FALSE(stored.isEmpty());
  // Compared before the wait for the end: the favourite is stored once the dialog is confirmed and
  // the export has started, not after the export succeeds. The stored bytes are the same container
  // the export uses.
  EXPECT_EQ(stored, first->gExportSettings().bytes());
  ASSERT_TRUE(waitForEnd(delegate));
  EXPECT_EQ(delegate.events, QStringList{"finished"});
  EXPECT_EQ(first->fileExtension(), "mov");
  // The source is 64 by 48, so 480 by 320 in the output shows that the confirmed size is applied
  // rather than the recording's own.
  EXPECT_EQ(probeStreams(dir.filePath("first.tmp")),
            QStringList({"mpeg4,video,480,320", "aac,audio,44100,2"}));

  // The next favourite export opens the dialog with what was confirmed.
  delegate.events.clear();
  dialog.edit = nullptr;
  auto second = compressor(source, dir.filePath("second.tmp"));
  ASSERT_TRUE(second->doExportForTarget(kExportTargetFavorite));
  ASSERT_EQ(dialog.shown.size(), 2u);
  EXPECT_EQ(dialog.shown[1].video.frameRate, 12.0f);
  // Only the values shown in the second dialog matter here, so the export is stopped right away;
  // it still has to report its single end.
  second->cancel();
  ASSERT_TRUE(waitForEnd(delegate));
  EXPECT_EQ(delegate.events, QStringList{"canceled"});
}

TEST_F(CompressorTest, DamagedStoredFavoriteFallsBackToTheStartValues) {
  const QString source = writeFixture(dir, "rec.mov", layeredRecording(QSize(64, 48), 2));
  // The value is present but cannot be read as a settings container, which is a different path
  // from the missing key in the test above.
  UserDefaults::standardUserDefaults().setData(QByteArray("not a container"), kFavoriteExportKey);
  dialog.confirm = false;
  auto c = compressor(source, dir.filePath("out.tmp"));
  EXPECT_FALSE(c->doExportForTarget(kExportTargetFavorite));
  ASSERT_EQ(dialog.shown.size(), 1u);
  EXPECT_EQ(dialog.shown[0].video, favoriteStartSettings().video);
  // A cancelled dialog starts nothing: no delegate call, no temporary file.
  test::drainEvents();
  EXPECT_TRUE(delegate.events.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("out.tmp")));
}

TEST_F(CompressorTest, UnknownTargetAndMissingSourceDoNotStart) {
  const QString source = writeFixture(dir, "rec.mov", layeredRecording(QSize(64, 48), 2));
  EXPECT_FALSE(compressor(source, dir.filePath("a.tmp"))->doExportForTarget(1));
  EXPECT_FALSE(compressor(source, dir.filePath("a.tmp"))->doExportForTarget(4));
  EXPECT_FALSE(compressor(dir.filePath("missing.mov"), dir.filePath("a.tmp"))->doExportForTarget(kExportTargetVideoSite));
  // This file has the movie extension but holds plain text, so refusing it depends on its content
  // and not on its name or existence.
  QFile notes(dir.filePath("notes.mov"));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write("just some notes\n");
  notes.close();
  EXPECT_FALSE(compressor(notes.fileName(), dir.filePath("a.tmp"))->doExportForTarget(kExportTargetVideoSite));
  // Lets queued calls arrive first; without this, a late delegate call would slip past the check
  // for an empty event list.
  test::drainEvents();
  EXPECT_TRUE(delegate.events.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("a.tmp")));
}

TEST_F(CompressorTest, DamagedRecordingsEndInAnErrorOrDoNotStart) {
  const QString source = writeFixture(dir, "rec.mov", layeredRecording(QSize(64, 48), 10));
  QFile file(source);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  file.close();
  // Cut short: the movie atom at the end is gone, nothing starts.
  const QString cut = dir.filePath("cut.mov");
  QFile c(cut);
  ASSERT_TRUE(c.open(QIODevice::WriteOnly));
  c.write(bytes.left(bytes.size() / 2));
  c.close();
  EXPECT_FALSE(compressor(cut, dir.filePath("cut.tmp"))->doExportForTarget(kExportTargetVideoSite));
  // Samples overwritten with noise: the export runs and ends once, never as finished silently
  // with a crash or as a cancel.
  QByteArray noisy = bytes;
  // Overwrites every seventh byte from offset 64 up to three quarters of the file and leaves the
  // last quarter as it was, so the movie atom at the end has a chance to be read. The values
  // follow from the index, for example 64 * 31 = 1984, which is stored as 0xC0, so each run
  // damages the file in the same way.
  for (qsizetype i = 64; i < noisy.size() * 3 / 4; i += 7) noisy[i] = char(i * 31);
  const QString damaged = dir.filePath("noise.mov");
  QFile d(damaged);
  ASSERT_TRUE(d.open(QIODevice::WriteOnly));
  d.write(noisy);
  d.close();
  auto e = compressor(damaged, dir.filePath("noise.tmp"));
  // Refusing to start is an accepted outcome too. Once started, the export must report exactly one
  // end, and the events are drained after the wait so that a second one would be counted.
  if (e->doExportForTarget(kExportTargetVideoSite)) {
    ASSERT_TRUE(waitForEnd(delegate));
    test::drainEvents();
    ASSERT_EQ(delegate.events.size(), 1);
    EXPECT_NE(delegate.events.first(), "canceled");
  }
}

// The sent size is 0 by 0 when no alert is needed, and an explicit size once the user has
// answered, even when the answer is to leave it as is. In the last case, fitting 1922 by 1080 to a
// width of 1920 would give a height of about 1078.9; the expected result is 1918 by 1078, with
// both sides even.
TEST_F(CompressorTest, VideoSiteSizeWarning) {
  struct Case {
    QSize source;
    bool alert;
    bool scaleDown;
    QSize sent;
  } cases[] = {
      {{1280, 720}, false, true, {0, 0}},
      {{2560, 1440}, true, true, {1920, 1080}},
      {{2560, 1440}, true, false, {2560, 1440}},
      {{1922, 1080}, true, true, {1918, 1078}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.source.width() << "x" << k.source.height() << " scale " << k.scaleDown);
    RecordingSpec spec = layeredRecording(k.source, 1);
    // Strips the recording down to its picture, so the source size is what differs between the
    // cases.
    spec.mouseTrack = false;
    spec.camera.reset();
    spec.sounds.clear();
    const QString source = writeFixture(dir, "big.mov", spec);
    SizeWarning warning;
    warning.scaleDown = k.scaleDown;
    delegate.events.clear();
    auto c = compressor(source, dir.filePath("site.tmp"));
    ASSERT_TRUE(c->doExportForTarget(kExportTargetVideoSite));
    // The settings are fixed by the time the start call returns and remain readable after a
    // cancel, so there is no need to encode the large picture to the end.
    c->cancel();
    EXPECT_TRUE(dialog.shown.empty());  // the preset has no dialog
    auto s = sent(*c);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->size, k.sent);
    EXPECT_EQ(s->video.codec, fourCC("avc1"));
    EXPECT_EQ(s->video.frameRate, 30.0f);
    if (k.alert) {
      ASSERT_EQ(warning.shown.size(), 4);
      EXPECT_EQ(warning.shown[2], "Scale Down");
      EXPECT_EQ(warning.shown[3], "Leave as is");
      // Computed from the source rather than taken from the expected sent size, because the
      // message offers the scaled size even in the case where the user declines it.
      const QSize offered = *videoSiteScaledSize(k.source);
      EXPECT_TRUE(warning.shown[1].contains(QStringLiteral("%1 × %2").arg(k.source.width()).arg(k.source.height())));
      EXPECT_TRUE(warning.shown[1].contains(QStringLiteral("%1 × %2").arg(offered.width()).arg(offered.height())));
    } else {
      EXPECT_TRUE(warning.shown.isEmpty());
    }
    // The next case rewrites the same source and temporary file, so this export has to be over
    // before the loop goes on.
    ASSERT_TRUE(waitForEnd(delegate));
    EXPECT_EQ(delegate.events, QStringList{"canceled"});
  }
}

// An exporter whose end the test decides: its export waits for the test, then answers `result`.
struct ScriptedExport {
  // Returned by exportToFile once the progress steps are through and the latch, if there is one,
  // is open.
  int result = kNoErr;
  int dialogResult = kNoErr;
  bool valid = true;
  // Not owned; when null, the export does not wait. A latch opens only once, so each case needs a
  // new one.
  std::latch* release = nullptr;
  std::vector<int32_t> progress;
};

// Keeps a plain pointer to the script inside the ScriptedComponent that opened it, so that
// component has to outlive any running export.
class ScriptedExporter : public ExportComponentInstance {
 public:
  explicit ScriptedExporter(ScriptedExport* s) : s_(s) {}
  int validate(const MovieFile&, bool* valid) override {
    *valid = s_->valid;
    return kNoErr;
  }
  int getFileNameExtension(FourCC* e) override {
    *e = fourCC("mp4 ");
    return kNoErr;
  }
  int setSettingsFromAtomContainer(const QTAtomContainer&) override { return kNoErr; }
  int getSettingsAsAtomContainer(QTAtomContainer* c) override {
    *c = QTAtomContainer();
    return kNoErr;
  }
  int requestSettings(const MovieFile&, QWidget*) override { return s_->dialogResult; }
  void setProgressProc(ProgressProc p) override { proc_ = std::move(p); }
  int exportToFile(const MovieFile&, const QString&) override {
    // Reports the scripted steps in order. A nonzero answer from the progress proc ends the export
    // at once with that code, before the latch is reached. The proc is called without a check, so
    // it must be set before an export that has steps.
    for (int32_t f : s_->progress)
      if (int rc = proc_(f)) return rc;
    if (s_->release) s_->release->wait();
    return s_->result;
  }

 private:
  ScriptedExport* s_;
  ProgressProc proc_;
};

// Registers a scripted exporter for one scope. The destructor removes the last registry entry,
// whichever it is, so scopes must nest and nothing else may be left on the registry after it. The
// open function captures this, so the object must not be copied or moved.
struct ScriptedComponent {
  explicit ScriptedComponent(uint32_t flags = 0x10030) {
    auto c = std::make_shared<ExportComponent>();
    c->description = {fourCC("spit"), fourCC("scrp"), fourCC("test"), flags, 0};
    c->name = QStringLiteral("Scripted");
    c->open = [this] { return std::make_unique<ScriptedExporter>(&script); };
    exportComponentRegistry().push_back(c);
    description = c->description.toData();
  }
  ~ScriptedComponent() { exportComponentRegistry().pop_back(); }
  ScriptedExport script;
  QByteArray description;
};

// A cancel takes precedence over both success and failure. Without one, kParamErr and
// kUserCanceledErr from the exporter also count as canceled, while kIOErr reaches the delegate as
// its number, -36. A movie the exporter rejects ends as error 1 although the scripted result is
// kNoErr.
TEST_F(CompressorTest, EachExportEndsOnceAndCancelWins) {
  const QString source = writeFixture(dir, "rec.mov", layeredRecording(QSize(64, 48), 2));
  struct Case {
    const char* name;
    int result;
    bool valid;
    bool cancel;
    const char* end;
  } cases[] = {
      {"success", kNoErr, true, false, "finished"},
      {"finished at once but cancelled", kNoErr, true, true, "canceled"},
      {"failed but cancelled", kIOErr, true, true, "canceled"},
      {"write error", kIOErr, true, false, "error -36"},
      {"nothing to export", kParamErr, true, false, "canceled"},
      {"stopped", kUserCanceledErr, true, false, "canceled"},
      {"movie not valid for the exporter", kNoErr, false, false, "error 1"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ScriptedComponent component;
    component.script.result = k.result;
    component.script.valid = k.valid;
    std::latch release(1);
    // Holds the exporter until the cancel has been made, so the cancel cases do not depend on
    // timing. It also requires the start call to return while the export is still pending; an
    // export run inside that call would block here forever.
    component.script.release = &release;
    delegate.events.clear();
    auto c = compressor(source, dir.filePath("out.tmp"));
    ASSERT_TRUE(c->doExportWithComponentDescriptionData(component.description));
    // The exporter answers with the four characters "mp4 ", so the padding space has to be dropped
    // from the extension.
    EXPECT_EQ(c->fileExtension(), "mp4");
    if (k.cancel) c->cancel();
    release.count_down();
    ASSERT_TRUE(waitForEnd(delegate));
    test::drainEvents();
    EXPECT_EQ(delegate.events, QStringList{k.end});
    // A cancel after the end changes nothing.
    c->cancel();
    test::drainEvents();
    EXPECT_EQ(delegate.events.size(), 1);
  }
}

TEST_F(CompressorTest, ChosenComponentDialog) {
  const QString source = writeFixture(dir, "rec.mov", layeredRecording(QSize(64, 48), 2));
  {
    ScriptedComponent component;
    // A dialog the user cancels is silent: the start returns false and the delegate hears nothing.
    // The next block shows that any other dialog code also returns false but is reported as an
    // error.
    component.script.dialogResult = kUserCanceledErr;
    EXPECT_FALSE(compressor(source, dir.filePath("out.tmp"))->doExportWithComponentDescriptionData(component.description));
    test::drainEvents();
    EXPECT_TRUE(delegate.events.isEmpty());
  }
  {
    ScriptedComponent component;
    component.script.dialogResult = -2019;
    EXPECT_FALSE(compressor(source, dir.filePath("out.tmp"))->doExportWithComponentDescriptionData(component.description));
    test::drainEvents();
    EXPECT_EQ(delegate.events, QStringList{"error -2019"});
  }
  {
    // Without the dialog flag no dialog is asked for.
    ScriptedComponent component(0x10010);
    // This answer would stop the export if the dialog were asked for, so reaching "finished"
    // proves it was skipped. The flags 0x10010 differ from the default 0x10030 only in the bit
    // 0x20.
    component.script.dialogResult = kUserCanceledErr;
    delegate.events.clear();
    // This export leaves out.tmp behind for the permission check at the end of the test. The mask
    // there is in Qt's hexadecimal permission flags, where 0x0070 covers the group and 0x0007
    // everyone else.
    auto c = compressor(source, dir.filePath("out.tmp"));
    ASSERT_TRUE(c->doExportWithComponentDescriptionData(component.description));
    ASSERT_TRUE(waitForEnd(delegate));
    EXPECT_EQ(delegate.events, QStringList{"finished"});
  }
  // A component that is not there starts nothing.
  const ComponentDescription absent{fourCC("spit"), fourCC("none"), 0, 0, 0};
  EXPECT_FALSE(compressor(source, dir.filePath("other.tmp"))->doExportWithComponentDescriptionData(absent.toData()));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("other.tmp")));
  // The temporary file is created for the owner only.
  EXPECT_EQ(QFileInfo(dir.filePath("out.tmp")).permissions() & 0x0077, 0);
}

TEST_F(CompressorTest, ProgressReachesTheBar) {
  const QString source = writeFixture(dir, "rec.mov", layeredRecording(QSize(64, 48), 2));
  QProgressBar bar;
  QPushButton cancel;
  std::vector<int> seen;
  QObject::connect(&bar, &QProgressBar::valueChanged, [&](int v) { seen.push_back(v); });
  {
    ScriptedComponent component;
    // Progress is a fixed-point fraction in which 0x10000 is the whole, so 0x4000 of 0x10000
    // becomes 25 on the bar's default range of 0 to 100.
    component.script.progress = {0x4000, 0x8000, 0xC000, 0x10000};
    auto c = compressor(source, dir.filePath("out.tmp"));
    c->setProgressBar(&bar, &cancel);
    ASSERT_TRUE(c->doExportWithComponentDescriptionData(component.description));
    ASSERT_TRUE(waitForEnd(delegate));
    test::drainEvents();
    EXPECT_EQ(seen, std::vector<int>({25, 50, 75, 100}));
    // Acts on the button handed over together with the bar in setProgressBar.
    c->disableExportCancelButton();
    EXPECT_FALSE(cancel.isEnabled());
  }
  {
    // The real exporter on a longer recording moves the bar on its way to the end.
    delegate.events.clear();
    seen.clear();
    // Clears the 100 left by the scripted run, so the bar starts again from below its minimum.
    bar.reset();
    const QString longer = writeFixture(dir, "long.mov", layeredRecording(QSize(192, 144), 100));
    auto components = AVCompressor::availableComponentsForMovie(*MovieFile::open(longer));
    // Picks the second entry, so the test relies on the order of the component list. The scripted
    // component left the registry with its scope and cannot shift the positions.
    const QByteArray mpeg4 = components.at(1).toMap().value("componentDescription").toByteArray();
    auto c = compressor(longer, dir.filePath("long.tmp"));
    c->setProgressBar(&bar, &cancel);
    ASSERT_TRUE(c->doExportWithComponentDescriptionData(mpeg4));
    ASSERT_TRUE(waitForEnd(delegate));
    test::drainEvents();
    EXPECT_EQ(delegate.events, QStringList{"finished"});
    // The exact steps depend on the encoder, so the test asks only for at least three changes that
    // never go backwards and end at 100.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 100);
  }
}

}  // namespace
}  // namespace tvx::test
