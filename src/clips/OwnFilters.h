#pragma once
// The program's own two filters, used by name like every other filter: "ChromaKey", an effect
// with its own settings panel, and "WhiteTransition", which the transition object uses for its
// white transition. Both are registered with the filter registry (categories video and still
// image) and computed by the imaging layer; this header gives their names and input keys and
// the calls the model makes with them.
//
// ChromaKey: the input picture with the pixels near the key colour made transparent. A pixel
// whose RGB distance from the key colour is at most `inputThreshold` vanishes; over the next
// `inputSmoothing` it fades back in. Defaults: key colour opaque green (0, 1, 0, 1), threshold
// 0.1, smoothing 0.1 (each 0 to 1).
//
// WhiteTransition: from the source picture (time 0) through white (time 0.5) to the
// destination picture (time 1). The output covers the source's size from the origin (0, 0),
// whatever the origin of the source's extent; each picture is read from its own extent's
// origin. Default time 0.5 (0 to 1).

#include <QString>

#include "platform/imaging/FilterImage.h"
#include "platform/imaging/FilterTypes.h"

namespace tvx {

inline const QString kChromaKeyFilterName = QStringLiteral("ChromaKey");
inline const QString kChromaKeyColorKey = QStringLiteral("inputColor");
inline const QString kChromaKeyThresholdKey = QStringLiteral("inputThreshold");
inline const QString kChromaKeySmoothingKey = QStringLiteral("inputSmoothing");

inline const QString kWhiteTransitionFilterName = QStringLiteral("WhiteTransition");
inline const QString kWhiteTransitionSourceKey = QStringLiteral("sourceImage");
inline const QString kWhiteTransitionDestinationKey = QStringLiteral("destinationImage");
inline const QString kWhiteTransitionTimeKey = QStringLiteral("inputTime");

// The keyed picture; the input itself when the filter is missing (logged).
FilterImage chromaKeyImage(const FilterImage& input, const FilterColor& keyColor, double threshold, double smoothing);
// The transition's picture at `time`; the null image when either picture is missing or the
// filter is (logged).
FilterImage whiteTransitionImage(const FilterImage& source, const FilterImage& destination, double time);

}  // namespace tvx
