#pragma once
// Sound movies for the clip sound tests, written by our movie writer: one float PCM track of a
// 0.5-amplitude sine at 441 Hz (a whole number of periods per 100 frames at 44.1 kHz).

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/audio/effects/EffectUnit.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieWriter.h"

namespace tvx::test {

constexpr double kSineHz = 441;

inline QString writeSoundMovie(const QString& path, int rate, int channels, double seconds, bool fastStart = false) {
  AudioEncoderSettings s;
  s.codec = audio::fourCC("lpcm");
  s.bitsPerChannel = 32;
  s.floatSamples = true;
  s.sampleRate = rate;
  s.channels = channels;
  auto enc = AudioEncoder::create(s);
  EXPECT_TRUE(enc);
  MovieWriterOptions options;
  options.fastStart = fastStart;
  auto movie = MovieWriter::create(path, options);
  MovieTrackWriter* t = movie->addTrack(TrackKind::Sound, enc->timeScale());
  const uint32_t d = t->addSampleDescription(enc->sampleDescription());
  const int frames = int(seconds * rate);
  std::vector<float> pcm(size_t(frames * channels));
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      pcm[size_t(i * channels + c)] = 0.5f * float(std::sin(2 * M_PI * kSineHz * i / rate));
  std::vector<EncodedSample> out;
  EXPECT_TRUE(enc->encode(pcm.data(), frames, &out));
  EXPECT_TRUE(enc->complete(&out));
  EXPECT_TRUE(appendEncodedSamples(t, out, d));
  EXPECT_TRUE(movie->close());
  return path;
}

// The source's value at a frame of the player's 44.1 kHz output.
inline float sineAt(int64_t frame) { return 0.5f * float(std::sin(2 * M_PI * kSineHz * double(frame) / 44100.0)); }

}  // namespace tvx::test
