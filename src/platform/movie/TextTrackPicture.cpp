#include "platform/movie/TextTrackPicture.h"

#include <QPainter>

#include "platform/movie/MovieFile.h"
#include "platform/movie/SampleDescription.h"
#include "platform/movie/TextSample.h"

namespace tvx {

std::optional<TextTrackLook> textTrackLook(const MovieTrack& t) {
  const SampleDescription* d = t.sampleDescription(1);
  if (!d || d->format != fourCC("text") || d->entry.size() < 59) return std::nullopt;
  const uchar* p = reinterpret_cast<const uchar*>(d->entry.constData());
  auto u16 = [p](int at) { return uint16_t(p[at] << 8 | p[at + 1]); };
  TextTrackLook look;
  look.displayFlags = uint32_t(p[16]) << 24 | uint32_t(p[17]) << 16 | uint32_t(p[18]) << 8 | p[19];
  look.justification = int32_t(uint32_t(p[20]) << 24 | uint32_t(p[21]) << 16 | uint32_t(p[22]) << 8 | p[23]);
  look.background = QColor(u16(24) >> 8, u16(26) >> 8, u16(28) >> 8);
  look.foreground = QColor(u16(53) >> 8, u16(55) >> 8, u16(57) >> 8);
  return look;
}

bool textTrackDraws(const MovieTrack& t) {
  const auto look = textTrackLook(t);
  return look && !(look->displayFlags & kTextDontDisplay);
}

bool drawTextSample(const MovieTrack& t, uint64_t sample, QImage& picture, QString* error) {
  const TextTrackLook look = textTrackLook(t).value_or(TextTrackLook{});
  QByteArray bytes;
  if (!t.readSample(sample, &bytes, error)) return false;
  const QString text = parseTextSample(bytes);
  picture.fill((look.displayFlags & kTextKeyed) ? QColor(Qt::transparent) : look.background);
  if (text.isEmpty()) return true;
  QPainter p(&picture);
  p.setPen(look.foreground);
  QFont font = p.font();
  font.setPixelSize(12);
  p.setFont(font);
  const Qt::Alignment h = look.justification == 1    ? Qt::AlignHCenter
                          : look.justification == -1 ? Qt::AlignRight
                                                     : Qt::AlignLeft;
  p.drawText(picture.rect(), int(h | Qt::AlignTop) | Qt::TextWordWrap, text);
  return true;
}

}  // namespace tvx
