#pragma once
// The sound of the small movies the suites write: 16-bit little-endian mono PCM ('sowt').

#include "platform/movie/SampleDescription.h"

namespace tvx::test {

inline SoundDescriptionParams monoPcm16(double sampleRate) {
  SoundDescriptionParams pcm;
  pcm.format = fourCC("sowt");
  pcm.sampleRate = sampleRate;
  pcm.channels = 1;
  pcm.bitsPerChannel = 16;
  pcm.bytesPerFrame = 2;
  pcm.bytesPerPacket = 2;
  return pcm;
}

}  // namespace tvx::test
