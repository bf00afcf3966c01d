#pragma once
// libplist node handling shared by the property-list reader and writer and the keyed archiver.
// Not for use outside the foundation: libplist stays out of the public headers.

#include <plist/plist.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdlib>
#include <memory>

#include "platform/foundation/PropertyList.h"

namespace tvx::plistnode {

struct Free {
  void operator()(void* node) const {
    if (node) plist_free(static_cast<plist_t>(node));
  }
};
using Owned = std::unique_ptr<void, Free>;

// Checks the data (structure, nesting, expanded size) and parses it into a node tree; nullptr
// and an error text on bad input.
Owned parse(const QByteArray& data, const PropertyListLimits& limits, QString* error,
            PropertyListFormat* format = nullptr);

// The XML form of a tree; empty on failure (logged). The binary form is written by
// bplist::Writer: libplist's binary writer takes quadratic time.
QByteArray serializeXml(plist_t node);

// The binary form's structure: header, trailer, offset table, every reachable object's
// extent and references, reference cycles, nesting depth, and the memory the tree needs once
// libplist has copied every shared reference (which a few hundred hostile bytes can make
// astronomically large).
bool checkBinary(const char* data, size_t size, int maxDepth, QString* error);
// The binary form's header, trailer and offset table alone (what a reader that checks every
// access itself needs).
struct BinaryTrailer {
  int offsetSize = 0;
  int refSize = 0;
  quint64 count = 0;
  quint64 top = 0;
  quint64 tableOffset = 0;
};
bool checkTrailer(const char* data, size_t size, BinaryTrailer* out, QString* error);
// The XML form's nesting depth (libplist frees and writes trees recursively).
bool checkXml(const char* data, size_t size, int maxDepth, QString* error);

// Dates are seconds since 2001-01-01 00:00:00 UTC in both forms.
inline constexpr qint64 kReferenceDateMSecsSinceEpoch = 978307200000LL;
// nullptr when the date is invalid or out of the range libplist can hold (1933 to 2069).
plist_t newDate(const QDateTime& date);
QDateTime dateValue(plist_t node);

// A string as libplist wants it: NUL-terminated UTF-8, without a heap allocation for short
// ASCII texts (keys of archives are short and looked up often).
class CString {
 public:
  explicit CString(const QString& s) {
    const qsizetype n = s.size();
    if (n < qsizetype(sizeof(buffer_))) {
      const char16_t* u = reinterpret_cast<const char16_t*>(s.utf16());
      qsizetype i = 0;
      for (; i < n; ++i) {
        if (u[i] >= 0x80) break;
        buffer_[i] = char(u[i]);
      }
      if (i == n) {
        buffer_[n] = 0;
        text_ = buffer_;
        length_ = n;
        return;
      }
    }
    heap_ = s.toUtf8();
    text_ = heap_.constData();
    length_ = heap_.size();
  }
  CString(const CString&) = delete;
  CString& operator=(const CString&) = delete;
  const char* c_str() const { return text_; }
  // A NUL inside would cut the text short in libplist.
  bool hasNul() const { return qsizetype(strlen(text_)) != length_; }

 private:
  char buffer_[96];
  QByteArray heap_;
  const char* text_ = nullptr;
  qsizetype length_ = 0;
};

// Calls `fn(item)` for each element of an array in order until it answers false. (Indexed
// access walks a list from the front in libplist: quadratic over a whole array.)
template <class F> void forEachItem(plist_t array, F&& fn) {
  plist_array_iter it = nullptr;
  plist_array_new_iter(array, &it);
  if (!it) return;
  for (;;) {
    plist_t item = nullptr;
    plist_array_next_item(array, it, &item);
    if (!item || !fn(item)) break;
  }
  free(it);
}

inline QString stringValue(plist_t node) {
  uint64_t length = 0;
  const char* s = plist_get_string_ptr(node, &length);
  return s ? QString::fromUtf8(s, qsizetype(length)) : QString();
}

inline QByteArray dataValue(plist_t node) {
  uint64_t length = 0;
  const char* d = plist_get_data_ptr(node, &length);
  return d ? QByteArray(d, qsizetype(length)) : QByteArray();
}

}  // namespace tvx::plistnode
