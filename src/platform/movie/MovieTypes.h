#pragma once
// Plain value types shared by the movie reader, the writer and the codecs.
//
// Times are integers in a time scale (units per second): the movie's (600 for the files we
// write) for track times, edit lists and track durations; the media's for sample times.
// Sample numbers are 1-based, as in the QuickTime file format (0 means "no sample").

#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <cstdint>
#include <vector>

#include "platform/foundation/FourCC.h"

namespace tvx {

// "rle " for 'rle '; bytes outside printable ASCII are shown as \xNN.
QString fourCCString(FourCC code);

enum class TrackKind { Video, Sound, Text, Timecode, Other };
// The handler subtype of a kind ('vide', 'soun', 'text', 'tmcd'); 0 for Other.
FourCC mediaTypeForKind(TrackKind kind);
TrackKind kindForMediaType(FourCC mediaType);

// A QuickTime transformation matrix [a b u; c d v; tx ty w] applied to row vectors:
// x' = a x + c y + tx, y' = b x + d y + ty (the order QTransform uses as well).
struct Matrix {
  double a = 1, b = 0, u = 0;
  double c = 0, d = 1, v = 0;
  double tx = 0, ty = 0, w = 1;

  static Matrix identity() { return {}; }
  static Matrix translation(double x, double y) {
    Matrix m;
    m.tx = x;
    m.ty = y;
    return m;
  }
  bool isIdentity() const { return *this == Matrix(); }
  QTransform toTransform() const { return QTransform(a, b, u, c, d, v, tx, ty, w); }
  bool operator==(const Matrix& o) const = default;
};

// Graphics transfer mode of a video media (vmhd): 0 copy, 32 blend, 36 transparent,
// 64 dither copy, 256 straight alpha, 257 premultiplied white alpha, 258 premultiplied black alpha.
struct GraphicsMode {
  uint16_t mode = 64;
  uint16_t opColor[3] = {32768, 32768, 32768};
  bool operator==(const GraphicsMode& o) const {
    return mode == o.mode && opColor[0] == o.opColor[0] && opColor[1] == o.opColor[1] && opColor[2] == o.opColor[2];
  }
};

// One entry of a track's edit list, in the movie's time scale; mediaTime -1 is an empty edit.
struct EditEntry {
  int64_t trackDuration = 0;
  int64_t mediaTime = 0;
  double rate = 1.0;
  bool operator==(const EditEntry& o) const = default;
};

// One item of a track's QuickTime metadata ('meta' with 'keys' and 'ilst').
struct MetadataItem {
  QByteArray key;                    // the key's bytes, no terminator
  FourCC keyNamespace = fourCC("mdta");
  uint32_t dataType = 0;             // well-known type: 0 raw bytes, 1 UTF-8, 21 signed int, ...
  uint32_t locale = 0;
  QByteArray value;
  bool operator==(const MetadataItem& o) const = default;
};

// One item of a user-data list ('udta'): its type and raw payload.
struct UserDataItem {
  FourCC type = 0;
  QByteArray data;
  bool operator==(const UserDataItem& o) const = default;
};

// Per-sample facts of the sample tables, in media time.
struct SampleInfo {
  int64_t decodeTime = 0;
  int64_t displayOffset = 0;  // display time = decode time + display offset
  int64_t duration = 0;
  uint32_t size = 0;
  uint64_t fileOffset = 0;
  uint32_t descriptionIndex = 1;  // 1-based index into the sample descriptions
  bool sync = true;
  bool droppable = false;  // no other sample depends on this one
  int64_t displayTime() const { return decodeTime + displayOffset; }
};

// A chapter of a movie: start and duration in the movie's time scale.
struct Chapter {
  int64_t start = 0;
  int64_t duration = 0;
  QString title;
};

// Flags of one appended sample.
struct SampleFlags {
  bool sync = true;
  bool droppable = false;
};

}  // namespace tvx
