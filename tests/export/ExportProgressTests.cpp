// The progress sheet: the remaining-time estimate on a fake clock, the sheet on foreign
// controls, and Cancel.

#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include "ExportFixtures.h"
#include "export/ExportProgressEstimate.h"
#include "export/MovieExportSheetController.h"

namespace tvx {
namespace {

// Checks the remaining-time text, the estimate behind it, the sheet controller that displays both,
// and cancelling an export. The estimate is driven with explicit times first, then again through
// the controller on the fixture's clock, and both must reach 04:19 at frame 48. The controller
// works either on controls handed to it or on a sheet of its own. The cancel test runs a real
// exporter against a fake encoder that holds its frame, so the export is still under way when the
// button is clicked.
TEST(RemainingTimeTextTest, MinutesSecondsAndWholeHours) {
  // Fractions of a second are cut, not rounded, negative times read as zero, and the hours field
  // appears only from 3600 s on.
  const std::pair<double, const char*> cases[] = {
      {3725.9, "01:02:05"}, {59.5, "00:59"},      {-4, "00:00"},           {0, "00:00"},
      {600, "10:00"},       {3600, "01:00:00"}, {61 * 3600 + 1, "61:00:01"},  // hours are not taken modulo 60
  };
  for (auto [seconds, text] : cases) EXPECT_EQ(remainingTimeText(seconds), QString::fromLatin1(text)) << seconds;
}

TEST(ExportProgressEstimateTest, FirstEstimateAfter48FramesThenEvery24) {
  // 10 s of composition at 30 fps, one frame per wall-clock second after a second of setting
  // up: frame k projects 300 (k + 1) / k s in all.
  ExportProgressEstimate e;
  // The clock starts at 1000 and frame 1 arrives at 1002, so the time elapsed at frame k is k + 1
  // seconds.
  e.reset(1000);
  e.setMovieLength(10);
  std::vector<std::pair<int, QString>> shown;
  for (int frame = 1; frame <= 100; ++frame)
    if (auto text = e.advanceProgressBy(1.0 / 30, 1001 + frame)) shown.push_back({frame, *text});
  // Texts come at frames 48, 72 and 96; the other calls return nothing, and 100 frames end before
  // the next one is due at 120.
  ASSERT_EQ(shown.size(), 3u);
  // The mean of the last 24 projections less the time elapsed.
  EXPECT_EQ(shown[0], std::make_pair(48, QStringLiteral("04:19")));
  // Frames 49 to 72 project about 305 s on average; less the 73 s elapsed that leaves 232 s, or
  // 03:52.
  EXPECT_EQ(shown[1], std::make_pair(72, QStringLiteral("03:52")));
  EXPECT_EQ(shown[2], std::make_pair(96, QStringLiteral("03:26")));
  EXPECT_EQ(e.numberOfSamples(), 100);
  EXPECT_NEAR(e.currentProgress(), 100.0 / 30, 1e-9);
  // A reset drops both the sample count and the progress, so nothing of one run enters the
  // estimate of the next.
  e.reset(2000);
  EXPECT_EQ(e.numberOfSamples(), 0);
  EXPECT_EQ(e.currentProgress(), 0);
}

class SheetControllerTest : public test::ExportFixture {
 protected:
  void SetUp() override {
    ExportFixture::SetUp();
    window.resize(400, 300);
    // The controls are children of the window, which deletes them; a controller given them only
    // borrows them.
    bar = new QProgressBar(&window);
    remaining = new QLabel(&window);
    staticLabel = new QLabel(&window);
    activity = new QLabel(&window);
    cancel = new QPushButton(&window);
  }
  QWidget window;
  QProgressBar* bar;
  QLabel *remaining, *staticLabel, *activity;
  QPushButton* cancel;
};

TEST_F(SheetControllerTest, ForeignControlsShowProgressAndIgnoreTheSheetCalls) {
  auto c = MovieExportSheetController::initWithExporter(nullptr, bar, remaining, staticLabel, activity, cancel);
  EXPECT_EQ(c->exportSheet(), nullptr);
  c->setMovieLength(10);
  // Without a sheet of its own the controller has nothing to open or close, so both calls must
  // leave the window without a dialog.
  c->showSheetInWindow(&window);
  c->closeSheet();
  EXPECT_EQ(window.findChildren<QDialog*>().size(), 0);
  c->setActivityTo(QStringLiteral("Rendering"), false, false);
  // Stands for the second of setting up, so that the frames below meet the same elapsed times as
  // in the estimate test.
  clock.advance(1);
  EXPECT_EQ(activity->text(), QStringLiteral("Rendering"));
  EXPECT_TRUE(remaining->isHidden());
  EXPECT_TRUE(staticLabel->isHidden());
  for (int i = 0; i < 47; ++i) {
    clock.advance(1);
    c->advanceProgressBy(1.0 / 30);
  }
  EXPECT_TRUE(remaining->text().isEmpty());  // 47 frames: nothing yet
  clock.advance(1);
  c->advanceProgressBy(1.0 / 30);
  // The label was hidden by the activity call above, yet its text is still updated.
  EXPECT_EQ(remaining->text(), QStringLiteral("04:19"));
  EXPECT_NEAR(c->progressValue(), 48.0 / 30, 1e-9);
  EXPECT_EQ(bar->maximum(), 10 * MovieExportSheetController::kBarStepsPerSecond);
  // 48 frames of 1/30 s are 1.6 s of the movie, shown as 160 steps.
  EXPECT_EQ(bar->value(), 160);
  c->setActivityTo(QStringLiteral("Sound"), false, true);
  // A maximum equal to the minimum of 0 turns a QProgressBar into a busy indicator.
  EXPECT_EQ(bar->maximum(), 0);  // indeterminate
}

TEST_F(SheetControllerTest, OwnSheetOpensOnTheWindowAndCloses) {
  window.show();
  auto c = MovieExportSheetController::initWithExporter(nullptr);
  ASSERT_TRUE(c->exportSheet());
  ASSERT_TRUE(c->cancelButton());
  c->showSheetInWindow(&window);
  EXPECT_TRUE(c->exportSheet()->isVisible());
  EXPECT_EQ(c->exportSheet()->parentWidget(), &window);
  // Window modality blocks input to the parent window but not to unrelated windows.
  EXPECT_EQ(c->exportSheet()->windowModality(), Qt::WindowModal);
  c->closeSheet();
  EXPECT_FALSE(c->exportSheet()->isVisible());
}

// Recorded at the moment the exporter reports the cancel.
struct CancelWitness : test::RecordingDelegate {
  std::function<void()> onCancelled;
  void exportCancelled(MovieExporter* x) override {
    // The hook runs before the event is recorded and inside the exporter's report, so it sees the
    // state at that moment and not after the click has returned.
    if (onCancelled) onCancelled();
    RecordingDelegate::exportCancelled(x);
  }
};

TEST_F(SheetControllerTest, CancelWithAFrameInTheEncoderDisablesClearsAndRemovesTheFile) {
  // Sessions keep a pointer to this object's script, so it is declared ahead of the exporter and
  // outlives its local reference.
  test::FakeSessionFactory factory;
  factory.script.holdFrames = true;  // the first frame stays in the encoder
  add(0, 4);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("cancelled.mov"));
  CancelWitness d;
  d.document = document;
  // The flag and the text start at values the checks below reject, so they also fail if the hook
  // never runs.
  bool enabledAtDiscard = true, fileAtDiscard = false;
  QString textAtDiscard = QStringLiteral("unset");
  d.onCancelled = [&] {
    enabledAtDiscard = cancel->isEnabled();
    textAtDiscard = remaining->text();
    fileAtDiscard = QFileInfo::exists(path);
  };
  auto e = alloc<MovieExporter>();
  e->initWithDelegate(&d);
  e->configureVideoSettings(true);
  ASSERT_TRUE(e->createMovieAtPath(path));
  auto c = MovieExportSheetController::initWithExporter(e.get(), bar, remaining, staticLabel, activity, cancel);
  QObject::connect(cancel, &QPushButton::clicked, [c] { c->cancelExport(); });
  e->startExportSessionWithExportSheetController(c.get());
  // The first frame reaches the encoder within the start call, before any event is processed, and
  // its unreleased buffer counts as one queued image.
  ASSERT_EQ(factory.script.encodeCalls, 1);
  EXPECT_EQ(e->numberImagesInQueue(), 1u);
  // Puts a text in the label so that its clearing can be seen.
  remaining->setText(QStringLiteral("00:42"));
  cancel->click();
  EXPECT_FALSE(enabledAtDiscard);
  EXPECT_TRUE(textAtDiscard.isEmpty());
  EXPECT_FALSE(fileAtDiscard);
  EXPECT_EQ(d.events, QStringList{QStringLiteral("cancelled")});  // and nothing after it
  EXPECT_TRUE(e->isStopped());
  // Lets work still queued run, which must bring neither another frame nor a second report.
  test::drainEvents();
  EXPECT_EQ(factory.script.encodeCalls, 1);  // no later frame
  EXPECT_EQ(d.events, QStringList{QStringLiteral("cancelled")});
  EXPECT_FALSE(QFileInfo::exists(path));
}

}  // namespace
}  // namespace tvx
