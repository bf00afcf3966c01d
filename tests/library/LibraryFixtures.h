#pragma once
// Fixtures of the movie library suites: a temporary recordings folder and caches folder, tiny
// movies made by the ffmpeg tool and by our own writer, damaged files, and waits that serve the
// main thread until the library has done what a test waits for.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <condition_variable>
#include <mutex>

#include "MonoPcmSound.h"
#include "composition/CoreClasses.h"
#include "library/MovieLibraryDataSource.h"
#include "library/MovieLibraryDetails.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/FrameBuffer.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/SampleDescription.h"
#include "TestSupport.h"

namespace tvx::test {

inline void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(bytes);
}

inline QByteArray readBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A movie made by the ffmpeg tool from its arguments (sources and codecs).
inline void ffmpegMovie(const QString& path, const QStringList& args) {
  int exitCode = -1;
  runTool(QStringList{"ffmpeg", "-v", "error", "-y"} + args + QStringList{path}, &exitCode);
  ASSERT_EQ(exitCode, 0) << path.toStdString();
}

inline void colourMovie(const QString& path, const QString& size = QStringLiteral("64x36"),
                        const QString& seconds = QStringLiteral("0.5")) {
  ffmpegMovie(path, {"-f", "lavfi", "-i", "color=c=red:size=" + size + ":rate=10:duration=" + seconds, "-pix_fmt",
                     "yuv420p"});
}

// A recording's shape written by our writer: the screen ('rle ', `width` × `height`, a solid
// colour), the mouse layer "TavoluxMouseTrack" and a sound track; `units` long in time scale
// 600.
inline void writerRecording(const QString& path, int width, int height, int units, QRgb colour = 0xff2040e0) {
  auto movie = MovieWriter::create(path, {});
  ASSERT_TRUE(movie);
  for (const char* name : {"Screen", kMouseTrackName}) {
    MovieTrackWriter* track = movie->addTrack(TrackKind::Video, 600);
    track->setName(name);
    track->setDimensions(width, height);
    VideoEncoderSettings s;
    s.codec = fourCC("rle ");
    s.width = width;
    s.height = height;
    auto encoder = VideoEncoder::create(s);
    ASSERT_TRUE(encoder);
    const uint32_t desc = track->addSampleDescription(encoder->sampleDescription());
    auto buffer = FrameBuffer::create(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) buffer->setPixel(x, y, name == kMouseTrackName ? 0u : colour);
    std::vector<EncodedSample> out;
    const int frames = std::max(1, units / 300);
    for (int i = 0; i < frames; ++i) ASSERT_TRUE(encoder->encode(*buffer, i * 300, false, &out));
    ASSERT_TRUE(encoder->complete(units, &out));
    ASSERT_TRUE(appendEncodedSamples(track, out, desc));
  }
  MovieTrackWriter* sound = movie->addTrack(TrackKind::Sound, 8000);
  const uint32_t sd = sound->addSampleDescription(makeSoundSampleDescription(monoPcm16(8000)));
  const int frames = units * 8000 / 600;
  const QByteArray silence(frames * 2, 0);
  ASSERT_TRUE(sound->appendSamples(silence.constData(), size_t(silence.size()), uint32_t(frames), 1, sd));
  QString error;
  ASSERT_TRUE(movie->close(&error)) << error.toStdString();
  ASSERT_TRUE(MovieFile::open(path, &error)) << error.toStdString();
}

// Serves the main thread's events until `done` holds; false after `seconds` without it.
template <class F> bool serveUntil(F done, int seconds = 60) {
  QEventLoop loop;
  bool timedOut = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [&] { timedOut = true; });
  deadline.start(seconds * 1000);
  while (!done() && !timedOut) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return done();
}

// Counts the library's two notifications.
struct LibraryNotificationCounter {
  LibraryNotificationCounter() {
    auto& c = NotificationCenter::defaultCenter();
    c.addObserver(this, kMovieCacheMetadataChangedNotification, nullptr, [this](const Notification&) { ++metadata; });
    c.addObserver(this, kMovieCacheNumberMoviesChangedNotification, nullptr, [this](const Notification&) { ++number; });
  }
  ~LibraryNotificationCounter() { NotificationCenter::defaultCenter().removeObserver(this); }
  int metadata = 0;
  int number = 0;
};

// A gate the loader's hook waits at: the test learns that the loader arrived and lets it on.
class LoaderGate {
 public:
  void arriveAndWait() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
  }
  void waitForArrival(int count = 1) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return arrived_ >= count; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int arrived_ = 0;
  bool open_ = false;
};

class LibraryFolderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    registerCoreClasses();
    ASSERT_TRUE(dir_.isValid());
    folder_ = dir_.filePath("Tavolux");
    cache_ = dir_.filePath("caches/com.quorvel.Tavolux");
    ASSERT_TRUE(QDir().mkpath(folder_));
    ASSERT_TRUE(QDir().mkpath(dir_.filePath("caches")));
  }
  QString at(const QString& name) const { return QDir(folder_).filePath(name); }
  Ref<MovieLibraryDataSource> makeLibrary(Clock* clock = nullptr) {
    return MovieLibraryDataSource::createWithLocations({folder_, cache_}, clock);
  }
  // Idle on, then served until the loader has filled every queued entry and ended.
  static void loadAll(MovieLibraryDataSource& library) {
    library.setCurrentlyIdling(true);
    ASSERT_TRUE(serveUntil([&] { return library.loadQueue().isEmpty(); }));
    library.waitForLoader();
  }

  QTemporaryDir dir_;
  QString folder_, cache_;
};

}  // namespace tvx::test
