#pragma once
// The device layer's stream format of a PulseAudio sample spec (linear PCM, packed).

#include <pulse/sample.h>

#include "platform/audio/AudioTypes.h"

namespace tvx {

AudioStreamBasicDescription formatForSampleSpec(const pa_sample_spec& spec);

}  // namespace tvx
