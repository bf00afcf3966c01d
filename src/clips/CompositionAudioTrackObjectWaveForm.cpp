// The sound clip's waveform: storing extracted samples, scaling them for display, and adopting
// the waveform of the clip a copy was made from.

#include <algorithm>
#include <cmath>

#include "clips/CompositionAudioTrackObject.h"
#include "clips/WaveformExtraction.h"
#include "platform/foundation/NotificationCenter.h"

namespace tvx {

// Both arrays are zeroed to the new length first, so a null source leaves zeros of the right
// count. The values are stored as given, without rescaling. The sources must not be this clip's
// own arrays, which are overwritten before the copying.
void CompositionAudioTrackObject::setNumberSamples(uint32_t count, const float* extents, const float* originalExtents,
                                                   float maxExtent, float minExtent, bool extractionDone) {
  numberSamples_ = count;
  waveformExtents_.assign(count, 0.f);
  originalWaveformExtents_.assign(count, 0.f);
  if (count > 0 && extents) std::copy_n(extents, count, waveformExtents_.begin());
  if (count > 0 && originalExtents) std::copy_n(originalExtents, count, originalWaveformExtents_.begin());
  maxWaveExtent_ = maxExtent;
  minWaveExtent_ = minExtent;
  waveformExtractionDone_ = extractionDone;
}

// Leaves the done flag alone; finishExtraction sets it afterwards. With a count of 0 both arrays
// end up empty and the two extents keep their former values.
void CompositionAudioTrackObject::setSamples(const float* samples, uint32_t count) {
  numberSamples_ = count;
  originalWaveformExtents_.assign(count, 0.f);
  waveformExtents_.assign(count, 0.f);
  if (count > 0 && samples) std::copy_n(samples, count, originalWaveformExtents_.begin());
  rescaleSamplesWithScale(0.5f);
}

void CompositionAudioTrackObject::rescaleSamplesWithScale(float scale) {
  if (numberSamples_ == 0) return;
  rescaleWaveform(originalWaveformExtents_, scale, &waveformExtents_, &maxWaveExtent_, &minWaveExtent_);
}

void CompositionAudioTrackObject::setAudioScale(float scale) {
  rescaleSamplesWithScale(scale);
  invalidate();
}

void CompositionAudioTrackObject::otherTrackGeneratedWaveform(const Notification& notification) {
  if (waveformExtractionDone_) return;
  auto other = std::dynamic_pointer_cast<CompositionAudioTrackObject>(
      objectFromVariant(notification.userInfo.value(QStringLiteral("track"))));
  // The empty-ID test keeps two clips without IDs from matching each other.
  if (!other || other.get() == this || other->uniqueID().isEmpty() || other->uniqueID() != originalObjectUniqueID())
    return;
  other->setWaveFormInOtherTrack(*this);
}

// Passing true marks the receiver done, so its own extractWaveFormAndNotify returns at once.
void CompositionAudioTrackObject::setWaveFormInOtherTrack(CompositionAudioTrackObject& other) const {
  other.setNumberSamples(numberSamples_, waveformExtents_.data(), originalWaveformExtents_.data(), maxWaveExtent_,
                         minWaveExtent_, true);
}

}  // namespace tvx
