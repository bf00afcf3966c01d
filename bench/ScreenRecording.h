// A screen recording for the benchmarks that play or export one: 1920 × 1080 at 30 fps of the
// desktop picture whose window moves (DesktopPicture.h), in Animation with alpha as the
// recorder writes its screen track, and optionally a 440 Hz tone as 16-bit stereo PCM at 44.1 kHz.
#pragma once

#include <QString>
#include <cmath>
#include <vector>

#include "DesktopPicture.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieWriter.h"

namespace tvx::bench {

// False as soon as the writer, the video encoder or an append fails. The length is seconds * 30
// frames, so 2 seconds give 60.
inline bool writeScreenRecording(const QString& path, int seconds, bool withSound) {
  constexpr int kWidth = 1920, kHeight = 1080, kFps = 30;
  auto movie = MovieWriter::create(path);
  VideoEncoderSettings rle;
  rle.codec = fourCC("rle ");
  rle.width = kWidth;
  rle.height = kHeight;
  rle.expectedFrameRate = kFps;
  auto encoder = VideoEncoder::create(rle);
  if (!movie || !encoder) return false;
  // At 600 ticks a second a frame lasts exactly 20 ticks, so no frame time is rounded.
  MovieTrackWriter* screen = movie->addTrack(TrackKind::Video, 600);
  screen->setName(QStringLiteral("Desktop Video"));
  screen->setDimensions(kWidth, kHeight);
  GraphicsMode straight;
  straight.mode = 256;
  screen->setGraphicsMode(straight);
  const uint32_t description = screen->addSampleDescription(encoder->sampleDescription());
  auto frame = FrameBuffer::create(kWidth, kHeight);
  const int frames = seconds * kFps;
  for (int i = 0; i < frames; ++i) {
    drawDesktopPicture(*frame, i, 7, 3);
    std::vector<EncodedSample> samples;
    // Frame i starts at tick i * 20, frame 3 at 60.
    if (!encoder->encode(*frame, int64_t(i) * 600 / kFps, false, &samples)) return false;
    // Only the last frame is followed by complete, which gets the recording's end time, 1200 for
    // 60 frames. It fills the same vector, so its samples are appended with that frame's.
    if (i == frames - 1 && !encoder->complete(int64_t(frames) * 600 / kFps, &samples)) return false;
    if (!appendEncodedSamples(screen, samples, description)) return false;
  }
  if (withSound) {
    auto pcm = AudioEncoder::create(AudioEncoderSettings{fourCC("sowt"), 44100, 2});
    MovieTrackWriter* sound = movie->addTrack(TrackKind::Sound, pcm->timeScale());
    sound->setName(QStringLiteral("Built-in Microphone"));
    const uint32_t d = sound->addSampleDescription(pcm->sampleDescription());
    // One second of interleaved left and right samples, 88200 floats, refilled for each second.
    std::vector<float> tone(size_t(44100) * 2);
    for (int second = 0; second < seconds; ++second) {
      // The sine's index counts from the start of the recording, so second 1 begins at 44100 and
      // the tone runs on without a jump.
      for (int f = 0; f < 44100; ++f)
        tone[size_t(f) * 2] = tone[size_t(f) * 2 + 1] = float(0.3 * std::sin(2 * M_PI * 440 * (second * 44100 + f) / 44100.0));
      std::vector<EncodedSample> samples;
      pcm->encode(tone.data(), 44100, &samples);
      // Whatever the encoder still holds after the last second joins that second's samples before
      // the append.
      if (second == seconds - 1) pcm->complete(&samples);
      if (!appendEncodedSamples(sound, samples, d)) return false;
    }
  }
  return movie->close();
}

}  // namespace tvx::bench
