#include "platform/movie/TextSample.h"

#include "platform/movie/Atoms.h"
#include "platform/movie/MacRoman.h"

namespace tvx {

using atoms::ByteReader;
using atoms::ByteWriter;

QByteArray makeTextSample(const QByteArray& text, uint32_t encoding) {
  ByteWriter w;
  QByteArray t = text.left(65535);
  w.u16(uint16_t(t.size()));
  w.bytes(t);
  if (encoding != 0) {
    w.u32(12);
    w.fourcc(fourCC("encd"));
    w.u32(encoding);
  }
  return w.bytes();
}

QByteArray makeUtf8TextSample(const QString& text, int maxBytes) {
  return makeTextSample(utf8Prefix(text, maxBytes));
}

QByteArray makeUtf16TextSample(const QString& text, int maxBytes) {
  ByteWriter w;
  w.u16(0xFEFF);
  for (QChar c : text) {
    if (w.size() + 2 > maxBytes) break;
    w.u16(c.unicode());
  }
  QByteArray bytes = w.bytes();
  // Never end on the first half of a surrogate pair.
  if (bytes.size() >= 4) {
    uint16_t last = uint16_t((uint8_t(bytes[bytes.size() - 2]) << 8) | uint8_t(bytes[bytes.size() - 1]));
    if (QChar::isHighSurrogate(last)) bytes.chop(2);
  }
  return makeTextSample(bytes, kTextEncodingUnicode);
}

QString parseTextSample(const QByteArray& sample) {
  ByteReader r(sample);
  uint16_t n = r.u16();
  QByteArray text = r.bytes(n);
  if (!r.ok()) return QString();
  uint32_t encoding = 0;
  while (r.remaining() >= 8) {
    atoms::AtomHeader h;
    uint64_t start = r.position();
    if (!atoms::readAtomHeader(r, r.remaining(), &h)) break;
    if (h.type == fourCC("encd") && h.size - h.headerSize >= 4) encoding = r.u32();
    r.seek(start + h.size);
  }
  auto utf16 = [](const QByteArray& b, bool bigEndian) {
    QString s;
    for (qsizetype i = 0; i + 1 < b.size(); i += 2) {
      uint8_t x = uint8_t(b[i]), y = uint8_t(b[i + 1]);
      s.append(QChar(char16_t(bigEndian ? (x << 8) | y : (y << 8) | x)));
    }
    return s;
  };
  if (text.size() >= 2 && uint8_t(text[0]) == 0xFE && uint8_t(text[1]) == 0xFF) return utf16(text.mid(2), true);
  if (text.size() >= 2 && uint8_t(text[0]) == 0xFF && uint8_t(text[1]) == 0xFE) return utf16(text.mid(2), false);
  if (encoding == kTextEncodingUnicode) return utf16(text, true);
  return decodeNameBytes(text);
}

}  // namespace tvx
