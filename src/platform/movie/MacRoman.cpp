#include "platform/movie/MacRoman.h"

#include <QHash>

namespace tvx {

namespace {

// Unicode code points of the bytes 0x80 to 0xFF.
const char16_t kHighHalf[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

const QHash<char16_t, uint8_t>& reverseTable() {
  static const QHash<char16_t, uint8_t> table = [] {
    QHash<char16_t, uint8_t> t;
    for (int i = 0; i < 128; ++i) t.insert(kHighHalf[i], uint8_t(0x80 + i));
    t.insert(0x00A4, 0xDB);  // the currency sign that 0xDB stood for before the euro
    return t;
  }();
  return table;
}

}  // namespace

QString decodeMacRoman(const QByteArray& bytes) {
  QString out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    uint8_t b = uint8_t(ch);
    out.append(b < 0x80 ? QChar(char16_t(b)) : QChar(kHighHalf[b - 0x80]));
  }
  return out;
}

QByteArray encodeMacRoman(const QString& text, bool* lossless) {
  QByteArray out;
  out.reserve(text.size());
  bool all = true;
  const auto& table = reverseTable();
  for (QChar c : text) {
    char16_t u = c.unicode();
    if (u < 0x80) {
      out.append(char(u));
    } else if (auto it = table.find(u); it != table.end()) {
      out.append(char(it.value()));
    } else {
      out.append('?');
      all = false;
    }
  }
  if (lossless) *lossless = all;
  return out;
}

bool isValidUtf8(const QByteArray& bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
  qsizetype n = bytes.size(), i = 0;
  while (i < n) {
    uint8_t b = p[i];
    int extra;
    uint32_t cp;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      cp = b & 0x07;
    } else {
      return false;
    }
    if (i + extra >= n) return false;
    for (int k = 1; k <= extra; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

QString decodeNameBytes(const QByteArray& bytes) {
  QByteArray cut = bytes;
  if (qsizetype zero = cut.indexOf('\0'); zero >= 0) cut.truncate(zero);
  if (isValidUtf8(cut)) return QString::fromUtf8(cut);
  return decodeMacRoman(cut);
}

QByteArray utf8Prefix(const QString& text, int maxBytes) {
  QByteArray utf8 = text.toUtf8();
  if (utf8.size() <= maxBytes) return utf8;
  int end = maxBytes;
  // Step back over continuation bytes so that the cut falls between characters.
  while (end > 0 && (uint8_t(utf8[end]) & 0xC0) == 0x80) --end;
  return utf8.left(end);
}

}  // namespace tvx
