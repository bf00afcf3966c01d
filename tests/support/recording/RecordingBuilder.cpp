/*
 * Makes a movie through the recorder's own encoding path, on a clock that moves only when told, so
 * a test gets a finished recording without capturing a screen. writeRecording sets up one recorder
 * per picture track on a shared MovieWriter, queues the frames in step, then moves the clock to
 * the end before it stops and finalizes the recorders. Sound tracks, event lists, the end of the
 * chapters and the camera's placement follow, and closing the movie comes last. The small event
 * functions build the entries that go into the spec's event lists.
 */
#include "RecordingBuilder.h"

#include <QBuffer>
#include <QImage>
#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieWriter.h"
#include "recorder/PixelBufferRecorder.h"
#include "recorder/RecordedMovie.h"

namespace tvx::test {
namespace {

using recorder::PixelBufferRecorder;

// Gives the recorders a fixed start time and mode 0. Its callbacks do nothing, so a recorder that
// fails stops nobody; recorderFailed has to ask each one.
class Coordinator : public recorder::RecorderCoordination {
 public:
  explicit Coordinator(double origin) : origin_(origin) {}
  double recordStartTime() const override { return origin_; }
  void recorderStartedProducingData(recorder::BaseRecorder&) override {}
  void stopRecording(recorder::StopReason) override {}
  int recordMode() const override { return 0; }

 private:
  double origin_;
};

// A video recorder configured as the screen, mouse and camera recorders configure their tracks.
class TrackRecorder : public PixelBufferRecorder {
 public:
  FourCC codec = fourCC("rle ");
  int layer = 0;
  QString name;
  FourCC codecType() const override { return codec; }
  int trackLayer() const override { return layer; }
  QString trackName() const override { return name; }
};

// Codec, layer, name and size are set before the recorder is prepared with the movie, and callers
// use track() as soon as this returns. The coordinator is handed over by address and must outlive
// the recorder. A failure is not returned here.
Ref<TrackRecorder> videoRecorder(MovieWriter& movie, Coordinator& c, FourCC codec, int layer, const QString& name,
                                 QSize size, double frameRate) {
  auto r = alloc<TrackRecorder>();
  r->init();
  r->codec = codec;
  r->layer = layer;
  r->name = name;
  r->setCaptureRect(QRectF(QPointF(0, 0), QSizeF(size)));
  r->setOriginalSize(QSizeF(size));
  r->setFrameRate(frameRate);
  r->setRecordingCoordinator(&c);
  r->prepareForRecordWithMovie(movie);
  return r;
}

// The bar is an eighth of the width: in a 64 pixel picture it is 8 wide, starts at 24 in frame 3
// and is back at 0 in frame 8. The lower limit of 1 keeps the remainder defined for very narrow
// pictures, and the inner loop clips the bar at the right edge.
void defaultScreenPicture(int index, FrameBuffer& f) {
  static const uint32_t colours[] = {0xff3060c0u, 0xffc04030u, 0xff30a050u, 0xffd0b020u, 0xff8040b0u};
  f.fill(colours[index % 5]);
  const int barWidth = std::max(1, f.width() / 8);
  const int x0 = (index * barWidth) % std::max(1, f.width());
  for (int y = 0; y < f.height(); ++y) {
    uint32_t* row = f.scanLine(y);
    for (int x = x0; x < std::min(f.width(), x0 + barWidth); ++x) row[x] = 0xffffffffu;
  }
}

// Answers false whatever happens, so a caller can report and leave in one statement; `error` may
// be null.
bool fail(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

// True means failure here, the reverse of the writing functions.
bool recorderFailed(const TrackRecorder& r, QString* error) {
  if (r.failure() == recorder::StopReason::None) return false;
  fail(error, QStringLiteral("recorder of %1: %2").arg(r.name, r.lastError()));
  return true;
}

// Writes a whole sound track in one go, so it needs the final length of the pictures for sounds
// whose own length is negative.
bool writeSound(MovieWriter& movie, const RecordingSound& s, double screenSeconds, QString* error) {
  auto pcm = AudioEncoder::create(AudioEncoderSettings{fourCC("sowt"), s.sampleRate, s.channels});
  if (!pcm) return fail(error, QStringLiteral("no PCM encoder"));
  MovieTrackWriter* track = movie.addTrack(TrackKind::Sound, pcm->timeScale());
  track->setName(s.deviceName);
  const uint32_t description = track->addSampleDescription(pcm->sampleDescription());
  const double seconds = s.seconds < 0 ? screenSeconds : s.seconds;
  const int frames = int(std::lround(seconds * s.sampleRate));
  // Samples are interleaved: with two channels, frame 3 fills places 6 and 7.
  std::vector<float> samples(size_t(frames) * size_t(s.channels), 0.0f);
  for (int i = 0; i < frames; ++i) {
    const double t = double(i) / s.sampleRate;
    // With a period of 0.2 the tone sounds from 0 to 0.1 s and rests until 0.2 s.
    const bool on = s.burstPeriod <= 0 || std::fmod(t, s.burstPeriod) < s.burstPeriod / 2;
    const float v = on ? float(s.amplitude * std::sin(2 * M_PI * s.frequency * t)) : 0.0f;
    for (int c = 0; c < s.channels; ++c) samples[size_t(i) * size_t(s.channels) + size_t(c)] = v;
  }
  std::vector<EncodedSample> encoded;
  // Both calls add to the same list, so what the encoder hands out on completion is appended too.
  if (!pcm->encode(samples.data(), frames, &encoded) || !pcm->complete(&encoded))
    return fail(error, QStringLiteral("encoding the sound of %1 failed").arg(s.deviceName));
  if (!appendEncodedSamples(track, encoded, description))
    return fail(error, QStringLiteral("appending the sound of %1 failed").arg(s.deviceName));
  return true;
}

}  // namespace

bool writeRecording(const QString& path, const RecordingSpec& spec, QString* error) {
  // Written as a negated comparison so that a NaN frame rate is refused as well.
  if (spec.frames < 1 || !(spec.frameRate > 0) || spec.screenSize.isEmpty())
    return fail(error, QStringLiteral("a recording needs frames, a frame rate and a screen size"));
  // The last of 5 frames at 10 per second starts at 0.4 s, so a duration of 0.3 is refused and the
  // default of 0.5 passes.
  if (!(recordingDuration(spec) >= (spec.frames - 1) / spec.frameRate))
    return fail(error, QStringLiteral("the recording ends before its last frame"));
  // Installed before any recorder exists, and declared first so that it outlives them. It starts
  // at 0, the coordinator's origin.
  FakeClock clock(0.0);
  ScopedClock use(clock);
  Coordinator coordinator(0.0);
  auto movie = MovieWriter::create(path);
  if (!movie) return fail(error, QStringLiteral("cannot create %1").arg(path));

  std::vector<Ref<TrackRecorder>> video;
  auto screen = videoRecorder(*movie, coordinator, fourCC("rle "), recorder::kScreenTrackLayer,
                              recorder::kScreenTrackName, spec.screenSize, spec.frameRate);
  // Stands between the screen and the mouse layer, the chapter track's place in the track order.
  recorder::ChapterTrack chapters(*movie, screen->track());
  video.push_back(screen);
  if (spec.mouseTrack) {
    auto mouse = videoRecorder(*movie, coordinator, fourCC("rle "), recorder::kMouseTrackLayer,
                               recorder::kMouseTrackName, spec.screenSize, spec.frameRate);
    if (mouse->track()) recorder::applyMouseLayerTrackSettings(*mouse->track());
    video.push_back(mouse);
  }
  Ref<TrackRecorder> camera;
  if (spec.camera) {
    camera = videoRecorder(*movie, coordinator, fourCC("avc1"), recorder::kCameraTrackLayer, spec.camera->deviceName,
                           spec.camera->size, spec.frameRate);
    video.push_back(camera);
  }
  for (const auto& r : video)
    if (recorderFailed(*r, error)) return false;

  const auto paint = spec.paintScreen ? spec.paintScreen : defaultScreenPicture;
  for (const auto& r : video) {
    r->startProcessQueue();
    r->startRecord();
  }
  for (int i = 0; i < spec.frames; ++i) {
    // Stamps count 600ths of a second: frame 3 at 10 frames per second gets 180.
    const auto stamp = uint32_t(std::lround(i * 600.0 / spec.frameRate));
    for (const auto& r : video) {
      // Without a camera `camera` is null and equals no entry of `video`, so spec.camera is not
      // read.
      const QSize size = r == camera ? spec.camera->size : spec.screenSize;
      auto f = FrameBuffer::create(size.width(), size.height());
      if (r == screen)
        paint(i, *f);
      else if (r == camera && spec.paintCamera)
        spec.paintCamera(i, *f);
      else if (r == camera)
        f->fill(0xff000000u | uint32_t(i * 40));
      else if (spec.paintMouse)
        spec.paintMouse(i, *f);
      else
        f->fill(0);  // the mouse layer: transparent, premultiplied against black
      // The pipeline holds a few frames at most: with it full, the encoders drain it first.
      if (r->numberOfPendingFrames() >= unsigned(r->pipelineDepth())) clock.waitForRestingThreads(int(video.size()));
      if (!r->queuePixelBufferEncoding(f, stamp))
        return fail(error, QStringLiteral("frame %1 of %2 was refused").arg(i).arg(r->trackName()));
    }
  }

  const double duration = recordingDuration(spec);
  for (double mark : spec.chapterMarks) chapters.addMark(mark);
  // One jump to the end, made before stopRecord so that the recorders stop at `duration`; with the
  // defaults the last frame runs from 0.4 to 0.5 s.
  clock.advance(duration);
  // Pending frames are finished before the track is finalized, and the failure check comes after
  // both so that late encoding errors are caught.
  for (const auto& r : video) {
    r->stopRecord();
    r->finishPendingFrames();
    r->finalizeRecord();
    if (recorderFailed(*r, error)) return false;
  }
  for (const RecordingSound& s : spec.sounds)
    if (!writeSound(*movie, s, duration, error)) return false;
  for (auto it = spec.events.cbegin(); it != spec.events.cend(); ++it)
    if (int status = recorder::writeEventList(*screen->track(), it.key(), it.value().toList()); status != 0)
      return fail(error, QStringLiteral("writing the event list %1 failed (%2)").arg(it.key()).arg(status));
  // The last chapter has no mark after it, so it takes its end from the duration.
  chapters.finish(duration);
  if (camera)
    recorder::applyCameraTrackSettings(
        *camera->track(), spec.camera->alpha,
        recorder::cameraTrackMatrix(spec.camera->position, QSizeF(spec.camera->size), spec.camera->flipHorizontally,
                                    spec.camera->flipVertically));
  // Must stay last, since every step above still adds to the movie.
  if (!movie->close()) return fail(error, QStringLiteral("closing %1 failed").arg(path));
  return true;
}

QVariantMap clickEvent(double time, QPointF point, int eventType, int button) {
  return {{"time", time}, {"point", point}, {"eventType", eventType}, {"button", button}};
}
QVariantMap mouseLocationEvent(double time, QPointF point) { return {{"time", time}, {"point", point}}; }
QVariantMap focusRectEvent(double time, QRectF rect) { return {{"time", time}, {"focusRect", rect}}; }
QVariantMap modifiersEvent(double time, unsigned modifiers) { return {{"time", time}, {"modifiers", modifiers}}; }
QVariantMap characterEvent(double time, const QString& character, int eventKind) {
  return {{"time", time}, {"character", character}, {"eventKind", eventKind}};
}
QVariantMap cursorImageEvent(double time, const QByteArray& tiffData, QPointF hotspot) {
  return {{"time", time}, {"mouseTIFFData", tiffData}, {"hotspot", hotspot}};
}

// The result is empty when Qt has no TIFF writer installed. The alpha of `argb` is kept.
QByteArray tiffImage(int width, int height, unsigned argb) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(QColor::fromRgba(argb));
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "TIFF");
  return data;
}

QVariantList clickPair(double time, QPointF point, double gap) {
  return {clickEvent(time, point, 1), clickEvent(time + gap, point, 2)};
}

// The latest entry is at 0.31 s, so the set fits the default recording of 0.5 s.
QVariantMap sampleEvents() {
  using namespace recorder;
  QVariantMap e;
  e[kMouseLocationsKey] =
      QVariantList{mouseLocationEvent(0.05, QPointF(10.5, 20.25)), mouseLocationEvent(0.15, QPointF(11, 22))};
  e[kMouseClicksKey] = clickPair(0.1, QPointF(11, 22));
  // The explicit length keeps the zero byte in the middle. The bytes only begin like a TIFF, so
  // this entry serves for storing and reading back, not for decoding.
  e[kMouseCursorImagesKey] = QVariantList{cursorImageEvent(0.0, QByteArray("II*\0fake", 8), QPointF(1, 2))};
  e[kFocusRectKey] = QVariantList{focusRectEvent(0.0, QRectF(0, 0, 300, 200))};
  e[kModifiersKey] = QVariantList{modifiersEvent(0.0, 0u), modifiersEvent(0.3, 0x200u)};
  e[kCharactersKey] = QVariantList{characterEvent(0.31, QStringLiteral("A"))};
  return e;
}

}  // namespace tvx::test
