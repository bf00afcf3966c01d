/*
 * Translates a PulseAudio sample spec into the device layer's stream description: the encoding
 * selects the format ID and flags, and the sample size gives the bit depth and byte counts.
 */
#include "platform/audio/PulseFormat.h"

namespace tvx {

AudioStreamBasicDescription formatForSampleSpec(const pa_sample_spec& spec) {
  AudioStreamBasicDescription f;
  f.mSampleRate = spec.rate;
  f.mFormatID = kAudioFormatLinearPCM;
  f.mFramesPerPacket = 1;
  f.mChannelsPerFrame = spec.channels;
  uint32_t flags = kAudioFormatFlagIsPacked;
  switch (spec.format) {
    // Unsigned samples are marked by the absence of both the float and the signed-integer flag.
    case PA_SAMPLE_U8: break;
    case PA_SAMPLE_ALAW: f.mFormatID = kAudioFormatALaw; flags = 0; break;
    case PA_SAMPLE_ULAW: f.mFormatID = kAudioFormatULaw; flags = 0; break;
    case PA_SAMPLE_FLOAT32LE:
    case PA_SAMPLE_FLOAT32BE: flags |= kAudioFormatFlagIsFloat; break;
    default: flags |= kAudioFormatFlagIsSignedInteger; break;
  }
  if (spec.format == PA_SAMPLE_S16BE || spec.format == PA_SAMPLE_S32BE || spec.format == PA_SAMPLE_FLOAT32BE ||
      spec.format == PA_SAMPLE_S24BE || spec.format == PA_SAMPLE_S24_32BE)
    flags |= kAudioFormatFlagIsBigEndian;
  const uint32_t sampleBytes = uint32_t(pa_sample_size(&spec));
  // These formats carry 24 valid bits in a 4-byte container, so the packed flag is dropped below;
  // a stereo frame still takes 2 * 4 = 8 bytes.
  f.mBitsPerChannel = (spec.format == PA_SAMPLE_S24_32LE || spec.format == PA_SAMPLE_S24_32BE) ? 24 : sampleBytes * 8;
  if (f.mBitsPerChannel != sampleBytes * 8) flags = (flags & ~kAudioFormatFlagIsPacked);
  f.mFormatFlags = flags;
  f.mBytesPerFrame = sampleBytes * spec.channels;
  f.mBytesPerPacket = f.mBytesPerFrame;
  return f;
}

}  // namespace tvx
