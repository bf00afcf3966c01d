/*
 * Reads and writes a list of photo albums as an XML property list. For reading, isXmlText checks
 * the bytes first, then Reader walks them once from front to back: the prolog, the top array, and
 * each dict in it through album() and images(), ending in addCheckedAlbum. Values with unknown
 * keys are stepped over, and array elements that are not dicts are noted as skipped. Markup
 * outside the plain form accepted here makes the whole reading nullopt, with no partial result.
 * Writing appends the fixed layout to one byte array and escapes names, paths and uids through
 * appendText.
 */
#include "editor/library/core/AlbumListXml.h"

#include <cstring>

namespace tvx {

namespace {

// Bounds the recursion between skip() and skipValue(), so deeply nested input is refused before it
// can exhaust the stack. Depth 64 itself still passes.
constexpr int kMaxDepth = 64;

// Well-formed UTF-8 holding only characters XML allows (no C0 controls but tab, newline and
// carriage return; no surrogates; nothing above U+10FFFF).
bool isXmlText(const unsigned char* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
      ++i;
      continue;
    }
    // The lead byte gives the sequence length, and min is the smallest code point that needs that
    // length. A smaller result is an overlong form: C0 80 decodes to 0, which is below 0x80, and
    // is refused.
    int len;
    unsigned min;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      min = 0x10000;
    } else {
      return false;
    }
    // A sequence cut off by the end of the input is refused before its continuation bytes are
    // read.
    if (i + size_t(len) > n) return false;
    // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three and
    // 0x07 for four.
    unsigned cp = c & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
      const unsigned char d = s[i + k];
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) return false;
    i += size_t(len);
  }
  return true;
}

// Scalar groups the value elements whose content is never interpreted, only stepped over. Invalid
// covers whatever openTag cannot accept, closing tags included.
enum class Tag { Array, Dict, String, Key, Scalar, Invalid };

// A forward-only cursor over bytes it does not own, so they must outlive the reader. Apart from
// take(), a parsing method that fails may leave the cursor midway; callers then give up the whole
// reading instead of trying something else.
class Reader {
 public:
  Reader(const char* p, const char* end) : p_(p), end_(end) {}

  std::optional<AlbumListReading> read() {
    if (!prolog()) return std::nullopt;
    bool empty = false;
    QByteArray name;
    if (openTag(&empty, &name) != Tag::Array) return std::nullopt;  // the general reader says why
    AlbumListReading reading;
    if (!empty) {
      // The index counts the elements that are not dicts too, so it is the position in the file's
      // array and not in the list of accepted albums.
      for (qsizetype index = 0;; ++index) {
        space();
        if (take("</array>")) break;
        bool elementEmpty = false;
        QByteArray element;
        const Tag tag = openTag(&elementEmpty, &element);
        if (tag == Tag::Dict) {
          if (!album(index, elementEmpty, reading)) return std::nullopt;
        } else {
          if (!skip(tag, elementEmpty, element, 1)) return std::nullopt;
          reading.skipped.append(QStringLiteral("album %1 is not a dictionary").arg(index));
        }
      }
    }
    space();
    if (!take("</plist>")) return std::nullopt;
    space();
    // Only white space may follow the plist element; trailing bytes of another kind refuse the
    // file.
    if (p_ != end_) return std::nullopt;
    return reading;
  }

 private:
  void space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  // Moves the cursor only when the whole literal matches, so a caller can test one literal and
  // then go on to another from the same place.
  bool take(const char* literal) {
    const size_t n = strlen(literal);
    if (size_t(end_ - p_) < n || memcmp(p_, literal, n) != 0) return false;
    p_ += n;
    return true;
  }
  // Skips to just past the next '>' (the declarations of the prolog, the plist element's
  // attributes); declarations with an internal subset are not of the plain form.
  bool pastClose() {
    const char* close = static_cast<const char*>(memchr(p_, '>', size_t(end_ - p_)));
    // In a DOCTYPE with an internal subset the '[' comes before the first '>', so looking only up
    // to that '>' is enough to catch it.
    if (!close || memchr(p_, '[', size_t(close - p_))) return false;
    p_ = close + 1;
    return true;
  }
  bool prolog() {
    space();
    if (take("<?xml")) {
      const char* close = static_cast<const char*>(memchr(p_, '>', size_t(end_ - p_)));
      // Reading close[-1] stays in bounds because "<?xml" was just taken: for "<?xml>" it is the
      // 'l', and the prolog is refused.
      if (!close || close[-1] != '?') return false;
      p_ = close + 1;
      space();
    }
    if (take("<!DOCTYPE")) {
      if (!pastClose()) return false;
      space();
    }
    if (!take("<plist")) return false;
    // Refuses longer names that merely begin with "plist".
    if (p_ < end_ && *p_ != '>' && *p_ != ' ') return false;
    // After pastClose() the cursor is one past '>', so p_[-2] is the character before it; a '/'
    // there means a self-closed plist with no array inside.
    if (!pastClose() || p_[-2] == '/') return false;
    space();
    return true;
  }
  // "<name>" or "<name/>" of a value (no attributes).
  Tag openTag(bool* empty, QByteArray* name) {
    // On success the name is a view into the input, not a copy. After the letters only "/>" or ">"
    // is accepted, so "<dict >" and a tag with attributes are Invalid, as is "</dict>", where no
    // letter follows the '<'.
    if (p_ >= end_ || *p_ != '<') return Tag::Invalid;
    const char* start = ++p_;
    while (p_ < end_ && *p_ >= 'a' && *p_ <= 'z') ++p_;
    if (p_ == start || p_ >= end_) return Tag::Invalid;
    *name = QByteArray::fromRawData(start, p_ - start);
    *empty = take("/>");
    if (!*empty && !take(">")) return Tag::Invalid;
    if (*name == "array") return Tag::Array;
    if (*name == "dict") return Tag::Dict;
    if (*name == "string") return Tag::String;
    if (*name == "key") return Tag::Key;
    if (*name == "integer" || *name == "real" || *name == "true" || *name == "false" || *name == "date" ||
        *name == "data")
      return Tag::Scalar;
    return Tag::Invalid;
  }
  // The text up to the closing tag "</name>", with its references resolved.
  bool text(const QByteArray& name, QString* out) {
    const char* start = p_;
    // The text runs to the first '<', which must begin the matching closing tag. A nested element,
    // a comment or a CDATA section therefore fails here.
    const char* lt = static_cast<const char*>(memchr(p_, '<', size_t(end_ - p_)));
    if (!lt) return false;
    p_ = lt;
    if (!take("</") || size_t(end_ - p_) < size_t(name.size()) || memcmp(p_, name.constData(), size_t(name.size())) != 0)
      return false;
    p_ += name.size();
    if (!take(">")) return false;
    // A null out means the value is being skipped: its closing tag has been checked, but its
    // references and carriage returns are not looked at.
    if (!out) return true;
    const qsizetype n = lt - start;
    // A carriage return inside text is left to the general reader, so that both read it alike.
    if (memchr(start, '\r', size_t(n))) return false;
    if (!memchr(start, '&', size_t(n))) {
      *out = QString::fromUtf8(start, n);
      return true;
    }
    return resolve(start, lt, out);
  }
  // Works in one pass, so replaced text is not scanned again: "&amp;lt;" gives "&lt;", not "<".
  // Bytes are collected as UTF-8 and converted once at the end, which keeps multi-byte characters
  // copied byte by byte intact.
  static bool resolve(const char* s, const char* end, QString* out) {
    QByteArray bytes;
    bytes.reserve(end - s);
    while (s < end) {
      if (*s != '&') {
        bytes.append(*s++);
        continue;
      }
      const char* semi = static_cast<const char*>(memchr(s, ';', size_t(end - s)));
      if (!semi) return false;
      const QByteArray ref = QByteArray::fromRawData(s + 1, semi - s - 1);
      if (ref == "amp") bytes.append('&');
      else if (ref == "lt") bytes.append('<');
      else if (ref == "gt") bytes.append('>');
      else if (ref == "quot") bytes.append('"');
      else if (ref == "apos") bytes.append('\'');
      else if (ref.startsWith('#')) {
        bool ok = false;
        // "&#x41;" has the reference "#x41"; mid(2) leaves "41", read in base 16 as 65, the letter
        // A. Decimal references drop only the '#'.
        const uint cp = ref.startsWith("#x") ? ref.mid(2).toUInt(&ok, 16) : ref.mid(1).toUInt(&ok, 10);
        // A carriage return is allowed here though text() refuses a raw one, since XML normalises
        // raw line ends but not those written as references.
        const bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                             (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
        if (!ok || !allowed) return false;
        const char32_t c = char32_t(cp);
        bytes.append(QString::fromUcs4(&c, 1).toUtf8());
      } else {
        return false;  // an entity the plain form does not use
      }
      s = semi + 1;
    }
    *out = QString::fromUtf8(bytes);
    return true;
  }
  // Skips the rest of a value whose opening tag was read.
  bool skip(Tag tag, bool empty, const QByteArray& name, int depth) {
    if (depth > kMaxDepth) return false;
    // An empty element has no content or closing tag to read, but a key is still not a value.
    if (empty) return tag != Tag::Invalid && tag != Tag::Key;
    switch (tag) {
      case Tag::Array:
        for (;;) {
          space();
          if (take("</array>")) return true;
          if (!skipValue(depth + 1)) return false;
        }
      case Tag::Dict:
        for (;;) {
          QString key;
          bool end = false;
          if (!nextKey(&key, &end)) return false;
          if (end) return true;
          if (!skipValue(depth + 1)) return false;
        }
      case Tag::String:
      case Tag::Scalar:
        return text(name, nullptr);
      case Tag::Key:
      case Tag::Invalid:
        break;
    }
    return false;
  }
  // Reads a value's opening tag and skips the rest of the value; a key in its place is an error.
  bool skipValue(int depth) {
    bool empty = false;
    QByteArray name;
    const Tag tag = openTag(&empty, &name);
    // An Invalid tag needs no test of its own, because skip() returns false for it whether or not
    // it is marked empty.
    return tag != Tag::Key && skip(tag, empty, name, depth);
  }
  // Moves to the next entry of a dict whose opening tag was read: reads its key and the space
  // after it, or the dict's end tag (then *end is true).
  bool nextKey(QString* key, bool* end) {
    space();
    *end = take("</dict>");
    if (*end) return true;
    if (!keyOf(key)) return false;
    space();
    return true;
  }
  bool keyOf(QString* key) {
    bool empty = false;
    QByteArray name;
    if (openTag(&empty, &name) != Tag::Key) return false;
    // "<key/>" is a key with empty text; it matches none of the known names, so its value is
    // skipped.
    if (empty) {
      key->clear();
      return true;
    }
    return text(name, key);
  }
  // A value read as a string: a string element's text, else nothing (and the value skipped).
  bool stringValue(std::optional<QString>* out) {
    bool empty = false;
    QByteArray name;
    const Tag tag = openTag(&empty, &name);
    // Resetting means that a repeated key whose later value is not a string also drops the earlier
    // string. "<string/>" in contrast yields a present but empty string.
    if (tag != Tag::String) {
      out->reset();
      return tag != Tag::Key && skip(tag, empty, name, 2);
    }
    QString s;
    if (!empty && !text(name, &s)) return false;
    *out = s;
    return true;
  }
  // Entries may come in any order, and for a repeated key the last one counts. Depths follow the
  // nesting: the album dict is 1, its values 2, the photo elements 3 and their values 4.
  bool album(qsizetype index, bool empty, AlbumListReading& reading) {
    std::optional<QString> uid, name;
    QList<AlbumPhotoCandidate> photos;
    while (!empty) {
      QString key;
      bool end = false;
      if (!nextKey(&key, &end)) return false;
      if (end) break;
      if (key == QLatin1String("uid")) {
        if (!stringValue(&uid)) return false;
      } else if (key == QLatin1String("name")) {
        if (!stringValue(&name)) return false;
      } else if (key == QLatin1String("images")) {
        // Without this, a second images entry would add to the photos of the first instead of
        // replacing them.
        photos.clear();
        bool e = false;
        QByteArray n;
        const Tag t = openTag(&e, &n);
        if (t != Tag::Array) {
          // An images value that is not an array is stepped over and leaves the album with no
          // photos, but does not fail the reading.
          if (t == Tag::Key || !skip(t, e, n, 2)) return false;
        } else if (!e && !images(photos)) {
          return false;
        }
      } else if (!skipValue(2)) {
        return false;
      }
    }
    // A null uid stands for one that is absent or not a string, which keeps it apart from an empty
    // uid. A missing name becomes an empty one.
    addCheckedAlbum(reading, index, uid ? &*uid : nullptr, name.value_or(QString()), photos);
    return true;
  }
  bool images(QList<AlbumPhotoCandidate>& photos) {
    for (;;) {
      space();
      if (take("</array>")) return true;
      bool empty = false;
      QByteArray name;
      const Tag tag = openTag(&empty, &name);
      if (tag != Tag::Dict) {
        if (tag == Tag::Key || !skip(tag, empty, name, 3)) return false;
        // A default candidate holds the place of an element that is not a dict, so the list keeps
        // one entry per array element, in file order.
        photos.append(AlbumPhotoCandidate{});
        continue;
      }
      std::optional<QString> path, title;
      while (!empty) {
        QString key;
        bool end = false;
        if (!nextKey(&key, &end)) return false;
        if (end) break;
        if (key == QLatin1String("path")) {
          if (!stringValue(&path)) return false;
        } else if (key == QLatin1String("name")) {
          if (!stringValue(&title)) return false;
        } else if (!skipValue(4)) {
          return false;
        }
      }
      // Whether a path was present is passed separately, since value_or makes a missing path look
      // like an empty one.
      photos.append({path.has_value(), path.value_or(QString()), title.value_or(QString())});
    }
  }

  // The next unread byte; it never passes end_, which is one past the last byte.
  const char* p_;
  const char* end_;
};

// Copies unchanged stretches in one piece and breaks them only for a replacement. For "a&b" the
// loop stops at i = 1, appends "a" and "&amp;", and sets run to 2; the last append adds "b".
// Characters that XML forbids become U+FFFD, as isXmlText would otherwise refuse the whole output.
void appendText(QByteArray& out, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.constData());
  const qsizetype n = utf8.size();
  qsizetype run = 0;  // start of the bytes not yet copied
  for (qsizetype i = 0; i < n; ++i) {
    const unsigned char c = s[i];
    const char* replacement = nullptr;
    int skipBytes = 1;
    if (c == '&') replacement = "&amp;";
    else if (c == '<') replacement = "&lt;";
    else if (c == '>') replacement = "&gt;";
    else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') replacement = "\xEF\xBF\xBD";
    else if (c == 0xEF && i + 2 < n && s[i + 1] == 0xBF && (s[i + 2] == 0xBE || s[i + 2] == 0xBF)) {
      replacement = "\xEF\xBF\xBD";  // U+FFFE and U+FFFF
      skipBytes = 3;
    }
    if (!replacement) continue;
    out.append(utf8.constData() + run, i - run);
    out.append(replacement);
    // The loop's own ++i covers one byte, so only the others are added: a three-byte match at 4
    // moves i to 6 and run to 7.
    i += skipBytes - 1;
    run = i + 1;
  }
  out.append(utf8.constData() + run, n - run);
}

// Only the value is escaped. The key goes out as it is and must hold no markup characters.
void appendString(QByteArray& out, const char* indent, const char* key, const QString& value) {
  out.append(indent).append("<key>").append(key).append("</key>\n").append(indent).append("<string>");
  appendText(out, value);
  out.append("</string>\n");
}

}  // namespace

std::optional<AlbumListReading> readAlbumListXml(const QByteArray& xml) {
  // Checked before parsing because QString::fromUtf8 would quietly replace malformed bytes instead
  // of reporting them.
  if (!isXmlText(reinterpret_cast<const unsigned char*>(xml.constData()), size_t(xml.size()))) return std::nullopt;
  return Reader(xml.constData(), xml.constData() + xml.size()).read();
}

QByteArray albumListXml(const QList<PhotoAlbum>& albums) {
  QByteArray out;
  qsizetype photos = 0;
  for (const PhotoAlbum& album : albums) photos += album.images.size();
  // Only an estimate to save reallocations; longer text still fits because the array grows. Two
  // albums with ten photos in all reserve 256 + 320 + 1500 = 2076 bytes.
  out.reserve(256 + albums.size() * 160 + photos * 150);
  out.append(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n");
  // An empty list is written as a self-closed array, which Reader::read() takes through its empty
  // flag without looking for "</array>".
  if (albums.isEmpty()) {
    out.append("<array/>\n</plist>\n");
    return out;
  }
  out.append("<array>\n");
  for (const PhotoAlbum& album : albums) {
    out.append("\t<dict>\n\t\t<key>images</key>\n");
    if (album.images.isEmpty()) {
      out.append("\t\t<array/>\n");
    } else {
      out.append("\t\t<array>\n");
      for (const PhotoRecord& photo : album.images) {
        out.append("\t\t\t<dict>\n");
        appendString(out, "\t\t\t\t", "name", photo.name);
        appendString(out, "\t\t\t\t", "path", photo.path);
        out.append("\t\t\t</dict>\n");
      }
      out.append("\t\t</array>\n");
    }
    appendString(out, "\t\t", "name", album.name);
    appendString(out, "\t\t", "uid", album.uid);
    out.append("\t</dict>\n");
  }
  out.append("</array>\n</plist>\n");
  return out;
}

}  // namespace tvx
