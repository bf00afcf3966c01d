#include "platform/movie/MovieTypes.h"

namespace tvx {

QString fourCCString(FourCC code) {
  QString s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    uint8_t b = uint8_t(code >> shift);
    if (b >= 0x20 && b < 0x7F)
      s.append(QChar(b));
    else
      s.append(QStringLiteral("\\x%1").arg(b, 2, 16, QChar('0')));
  }
  return s;
}

FourCC mediaTypeForKind(TrackKind kind) {
  switch (kind) {
    case TrackKind::Video:
      return fourCC("vide");
    case TrackKind::Sound:
      return fourCC("soun");
    case TrackKind::Text:
      return fourCC("text");
    case TrackKind::Timecode:
      return fourCC("tmcd");
    case TrackKind::Other:
      break;
  }
  return 0;
}

TrackKind kindForMediaType(FourCC mediaType) {
  switch (mediaType) {
    case fourCC("vide"):
      return TrackKind::Video;
    case fourCC("soun"):
      return TrackKind::Sound;
    case fourCC("text"):
    case fourCC("sbtl"):
    case fourCC("subt"):
      return TrackKind::Text;
    case fourCC("tmcd"):
      return TrackKind::Timecode;
    default:
      return TrackKind::Other;
  }
}

}  // namespace tvx
