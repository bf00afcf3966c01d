// The background extraction queue with fake sound and movie clips: waveforms first, then
// thumbnails, one clip at a time; the movie library's idle flag and the window's progress
// display; clips that report back incomplete; deletion and closing while a clip extracts.

#include <QCoreApplication>
#include <QMetaObject>

#include "ExtractionFixtures.h"

namespace tvx::test {
namespace {

// A clip whose work is a queued step of the main loop (or one the test finishes by hand).
template <class Base>
class FakeWorkingClip : public CompositionTrackObject, public Base {
 public:
  QStringList* log = nullptr;
  QString name;
  bool finishes = true;      // reports back by itself
  bool completes = true;     // ...with its work done
  bool done = false;
  int starts = 0;

  // Runs the worker's end: clears the extracting clip and reports through the container.
  virtual void report() = 0;
  void start(const char* what) {
    if (done || !becomeCurrentlyExtractingTrack()) return;
    ++starts;
    extractionOK_ = true;
    log->append(QStringLiteral("%1 %2").arg(QLatin1String(what), name));
    if (!finishes) return;
    auto self = std::static_pointer_cast<FakeWorkingClip>(shared_from_this());
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self] { self->report(); }, Qt::QueuedConnection);
  }
  void finishNow() {
    if (completes && extractionOK()) done = true;
    setCurrentlyExtractingTrack(nullptr);
  }
  void extractionCancelled() override {
    // A cancel ends the work at its next step (a turn of the main loop later).
    auto self = std::static_pointer_cast<FakeWorkingClip>(shared_from_this());
    QMetaObject::invokeMethod(QCoreApplication::instance(), [self] { self->report(); }, Qt::QueuedConnection);
  }
};

class FakeSoundClip : public FakeWorkingClip<WaveformQueueClient> {
 public:
  float scale = 0;
  bool waveformExtractionDone() const override { return done; }
  void extractWaveFormAndNotify() override {
    start("wave");
    if (auto c = objectsContainer()) c->takeAudioExtractionProgress(0.5);
  }
  void setAudioScale(float s) override { scale = s; }
  void report() override {
    if (currentlyExtractingTrack() != this) return;
    finishNow();
    if (auto c = objectsContainer()) c->waveformExtractionDone(this);
  }
};

class FakeMovieClip : public FakeWorkingClip<ThumbnailQueueClient> {
 public:
  bool failed = false;
  bool previewThumbnailsGenerated() const override { return done; }
  bool thumbnailExtractionFailed() const override { return failed; }
  void generateThumbnails() override {
    start("thumbs");
    if (auto& hook = trackClipServices().takeVideoExtractionProgress) hook(objectsContainer().get(), 0.25);
  }
  void report() override {
    if (currentlyExtractingTrack() != this) return;
    finishNow();
    if (auto& hook = trackClipServices().thumbnailGenerationDone) hook(objectsContainer().get(), this);
  }
};

class ExtractionQueueTest : public ExtractionFixture {
 protected:
  template <class C> Ref<C> add(const QString& name) {
    auto c = std::make_shared<C>();
    c->initWithCompositionObjectsContainer(container);
    c->log = &log;
    c->name = name;
    container->addObject(c);
    if constexpr (std::is_same_v<C, FakeSoundClip>)
      CompositionExtractionQueue::addAudioTrack(c);
    else
      CompositionExtractionQueue::addVideoTrack(c);
    return c;
  }
};

TEST_F(ExtractionQueueTest, AllWaveformsThenAllThumbnailsThenIdle) {
  auto a = add<FakeSoundClip>("a");
  auto m = add<FakeMovieClip>("m");
  auto b = add<FakeSoundClip>("b");
  auto n = add<FakeMovieClip>("n");
  CompositionExtractionQueue::addAudioTrack(a);  // listed once only
  int* generated = count(kWaveformGeneratedNotification, container.get());
  const int redraws = view->sequencerUpdates;
  startWork();
  ASSERT_TRUE(runEventsUntil([&] { return ended(); }));
  EXPECT_EQ(log, QStringList({"busy", "wave a", "wave b", "thumbs m", "thumbs n", "idle"}));
  EXPECT_EQ(*generated, 2);
  EXPECT_TRUE(a->done && b->done && m->done && n->done);
  EXPECT_TRUE(CompositionExtractionQueue::globalAudioTracks().isEmpty());
  EXPECT_TRUE(CompositionExtractionQueue::globalVideoTracks().isEmpty());
  // The progress display: readied, fed by both kinds, hidden at the end with a redrawn timeline.
  EXPECT_EQ(view->events.last(), QStringLiteral("hideMedia"));
  EXPECT_GT(view->sequencerUpdates, redraws);
}

TEST_F(ExtractionQueueTest, ClipsThatNeedNoWorkOrCannotDoItArePassedOver) {
  auto a = add<FakeSoundClip>("a");
  a->done = true;  // a decoded clip has its waveform
  auto m = add<FakeMovieClip>("m");
  m->failed = true;  // no picture size
  auto n = add<FakeMovieClip>("n");
  startWork();
  ASSERT_TRUE(runEventsUntil([&] { return ended(); }));
  EXPECT_EQ(log, QStringList({"busy", "thumbs n", "idle"}));
}

TEST_F(ExtractionQueueTest, AClipThatReportsIncompleteLeavesTheQueueInsteadOfRestarting) {
  auto a = add<FakeSoundClip>("a");
  a->completes = false;
  auto m = add<FakeMovieClip>("m");
  m->completes = false;
  startWork();
  ASSERT_TRUE(runEventsUntil([&] { return ended(); }));
  EXPECT_EQ(a->starts, 1);
  EXPECT_EQ(m->starts, 1);
  EXPECT_EQ(log, QStringList({"busy", "wave a", "thumbs m", "idle"}));
}

TEST_F(ExtractionQueueTest, SoundClipsAddedDuringThumbnailsComeNext) {
  auto m = add<FakeMovieClip>("m");
  m->finishes = false;
  auto n = add<FakeMovieClip>("n");
  startWork();
  ASSERT_EQ(log, QStringList({"busy", "thumbs m"}));
  // A second import while m extracts: its sound clip waits for m, then goes before n.
  auto a = add<FakeSoundClip>("a");
  startWork();
  EXPECT_EQ(a->starts, 0);
  m->finishes = true;
  m->report();
  ASSERT_TRUE(runEventsUntil([&] { return ended(); }));
  EXPECT_EQ(log, QStringList({"busy", "thumbs m", "busy", "thumbs n", "wave a", "idle"}));
}

TEST_F(ExtractionQueueTest, ProgressGoesToTheDocumentsWindow) {
  add<FakeSoundClip>("a");
  add<FakeMovieClip>("m");
  startWork();
  ASSERT_TRUE(runEventsUntil([&] { return ended(); }));
  EXPECT_EQ(view->audioProgress, QList<double>({0.5, 0.25}));
  EXPECT_EQ(view->progressPrepared, 1);
}

TEST_F(ExtractionQueueTest, DeletingOrClosingWhileAClipExtractsWaitsForIt) {
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "close" : "delete");
    log.clear();
    auto a = add<FakeSoundClip>("a");
    a->finishes = false;  // ends only when cancelled
    auto b = add<FakeSoundClip>("b");
    startWork();
    ASSERT_EQ(CompositionTrackObject::currentlyExtractingTrack(), a.get());
    if (close) {
      document->close();
    } else {
      container->removeObject(a.get());
    }
    // The cancel returned only after the worker had ended, and the clip left the queue.
    EXPECT_EQ(CompositionTrackObject::currentlyExtractingTrack() == a.get(), false);
    EXPECT_FALSE(a->done);
    EXPECT_FALSE(CompositionExtractionQueue::globalAudioTracks().contains(a));
    EXPECT_EQ(CompositionExtractionQueue::globalAudioTracks().contains(b), !close);
    ASSERT_TRUE(runEventsUntil([] { return CompositionTrackObject::currentlyExtractingTrack() == nullptr; }));
    drainEvents();
    CompositionExtractionQueue::clear();
  }
}

TEST_F(ExtractionQueueTest, TheContainersScaleReachesEverySoundClipAndRedraws) {
  auto a = add<FakeSoundClip>("a");
  auto b = add<FakeSoundClip>("b");
  const int redraws = view->sequencerUpdates;
  container->setAudioExtentScale(0.8f);
  EXPECT_EQ(a->scale, 0.8f);
  EXPECT_EQ(b->scale, 0.8f);
  EXPECT_GT(view->sequencerUpdates, redraws);
}

}  // namespace
}  // namespace tvx::test
