#include "clips/OwnFilters.h"

#include "platform/foundation/Log.h"
#include "platform/imaging/Filter.h"

namespace tvx {

FilterImage chromaKeyImage(const FilterImage& input, const FilterColor& keyColor, double threshold, double smoothing) {
  FilterRef filter = Filter::filterWithName(kChromaKeyFilterName);
  if (!filter) {
    logLine(QStringLiteral("Filter was nil! (no filter named \"%1\")").arg(kChromaKeyFilterName));
    return input;
  }
  filter->setValue(QVariant::fromValue(input), QStringLiteral("inputImage"));
  filter->setValue(QVariant::fromValue(keyColor), kChromaKeyColorKey);
  filter->setValue(threshold, kChromaKeyThresholdKey);
  filter->setValue(smoothing, kChromaKeySmoothingKey);
  return filter->outputImage();
}

FilterImage whiteTransitionImage(const FilterImage& source, const FilterImage& destination, double time) {
  FilterRef filter = Filter::filterWithName(kWhiteTransitionFilterName);
  if (!filter) {
    logLine(QStringLiteral("Filter was nil! (no filter named \"%1\")").arg(kWhiteTransitionFilterName));
    return FilterImage();
  }
  if (source.isNull() || destination.isNull()) return FilterImage();
  filter->setValue(QVariant::fromValue(source), kWhiteTransitionSourceKey);
  filter->setValue(QVariant::fromValue(destination), kWhiteTransitionDestinationKey);
  filter->setValue(time, kWhiteTransitionTimeKey);
  return filter->outputImage();
}

}  // namespace tvx
