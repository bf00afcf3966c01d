/*
 * Declares one maker per effect unit, so that callers own each unit through an EffectUnit pointer
 * without seeing its class. The registry picks a maker by subtype code; a maker added here also
 * needs a case there to be reached that way.
 */
#pragma once
// Makers of the individual effect units (see EffectUnit.h for the registry).

#include <memory>

#include "platform/audio/effects/EffectUnit.h"

namespace tvx::audio {
std::unique_ptr<EffectUnit> makeLowPassUnit();
std::unique_ptr<EffectUnit> makeHighPassUnit();
std::unique_ptr<EffectUnit> makeLowShelfUnit();
std::unique_ptr<EffectUnit> makeHighShelfUnit();
std::unique_ptr<EffectUnit> makeParametricEQUnit();
std::unique_ptr<EffectUnit> makeGraphicEQUnit();
std::unique_ptr<EffectUnit> makeFilterUnit();
std::unique_ptr<EffectUnit> makePeakLimiterUnit();
std::unique_ptr<EffectUnit> makeDynamicsProcessorUnit();
std::unique_ptr<EffectUnit> makeMultibandCompressorUnit();
std::unique_ptr<EffectUnit> makeDistortionUnit();
std::unique_ptr<EffectUnit> makeReverbUnit();
std::unique_ptr<EffectUnit> makeDelayUnit();
std::unique_ptr<EffectUnit> makePitchUnit();
}  // namespace tvx::audio
