#pragma once
// What a QuickTime text track shows: its look (display flags, justification, colours) from its
// sample description, whether it draws at all (a chapter track is marked "don't display"), and
// one sample drawn as a player draws it: the background (left out when keyed), the text in its
// colour, justified, wrapped, at the top of the track's box.

#include <QColor>
#include <QImage>
#include <QString>
#include <cstdint>
#include <optional>

namespace tvx {

class MovieTrack;

struct TextTrackLook {
  uint32_t displayFlags = 0;
  int32_t justification = 0;  // 0 left, 1 centred, -1 right
  QColor background{255, 255, 255};
  QColor foreground{0, 0, 0};
};
inline constexpr uint32_t kTextDontDisplay = 1;
inline constexpr uint32_t kTextKeyed = 0x4000;  // the background is left out

// The look of a text track's first sample description; none for a track that has no text
// description.
std::optional<TextTrackLook> textTrackLook(const MovieTrack& track);
// A text track whose text shows: a text description without "don't display".
bool textTrackDraws(const MovieTrack& track);
// Draws the text of sample `sample` (1-based) into `picture` (the track's box, any size); false
// with a reason when the sample cannot be read.
bool drawTextSample(const MovieTrack& track, uint64_t sample, QImage& picture, QString* error = nullptr);

}  // namespace tvx
