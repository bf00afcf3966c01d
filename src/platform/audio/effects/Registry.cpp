/*
 * Turns a type, subtype and manufacturer code into a new effect unit, and lists the subtypes it
 * can make. The list and the switch are kept by hand with the same fourteen codes, so a new unit
 * needs an entry in both.
 */
#include "platform/audio/effects/Units.h"

namespace tvx::audio {

const std::vector<uint32_t>& effectUnitSubtypes() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const std::vector<uint32_t> subtypes = {
      fourCC("lpas"), fourCC("hpas"), fourCC("lshf"), fourCC("hshf"), fourCC("pmeq"), fourCC("greq"), fourCC("lmtr"),
      fourCC("dcmp"), fourCC("mcmp"), fourCC("dist"), fourCC("mrev"), fourCC("filt"), fourCC("tmpt"), fourCC("dely")};
  return subtypes;
}

std::unique_ptr<EffectUnit> makeEffectUnit(uint32_t type, uint32_t subtype, uint32_t manufacturer) {
  // A known subtype is not enough: "dely" under another manufacturer gives null, like an unknown
  // subtype.
  if (type != kEffectUnitType || manufacturer != kEffectUnitManufacturer) return nullptr;
  switch (subtype) {
    case fourCC("lpas"): return makeLowPassUnit();
    case fourCC("hpas"): return makeHighPassUnit();
    case fourCC("lshf"): return makeLowShelfUnit();
    case fourCC("hshf"): return makeHighShelfUnit();
    case fourCC("pmeq"): return makeParametricEQUnit();
    case fourCC("greq"): return makeGraphicEQUnit();
    case fourCC("filt"): return makeFilterUnit();
    case fourCC("lmtr"): return makePeakLimiterUnit();
    case fourCC("dcmp"): return makeDynamicsProcessorUnit();
    case fourCC("mcmp"): return makeMultibandCompressorUnit();
    case fourCC("dist"): return makeDistortionUnit();
    case fourCC("mrev"): return makeReverbUnit();
    case fourCC("dely"): return makeDelayUnit();
    case fourCC("tmpt"): return makePitchUnit();
    default: return nullptr;
  }
}

}  // namespace tvx::audio
