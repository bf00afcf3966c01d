#pragma once
// Writer of the binary property-list form ("bplist00"), used by PropertyList and the keyed
// archiver. libplist reads this form (after our structural check); its own binary writer is
// not used because it takes time quadratic in the number of distinct values (a minute for an
// archive of 100,000 objects).
//
// Objects are added bottom-up and answered as references; equal strings, numbers and UIDs are
// written once. The output depends only on the order of the calls, so the same calls give the
// same bytes.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <string>
#include <utility>
#include <vector>

namespace tvx::bplist {

// An open-addressing map from 64-bit keys to 32-bit values (QHash costs more than the whole
// rest of writing a number).
class FlatMap64 {
 public:
  static constexpr quint32 npos = 0xffffffffu;
  quint32 find(quint64 key) const {
    if (slots_.empty()) return npos;
    for (size_t i = index(key);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.value == npos) return npos;
      if (s.key == key) return s.value;
    }
  }
  void insert(quint64 key, quint32 value) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    for (size_t i = index(key);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.value == npos) {
        s = Slot{key, value};
        ++used_;
        return;
      }
      if (s.key == key) {
        s.value = value;
        return;
      }
    }
  }

 private:
  struct Slot {
    quint64 key = 0;
    quint32 value = npos;
  };
  size_t index(quint64 key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> shift_) & mask_; }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    const size_t size = old.empty() ? 64 : old.size() * 2;
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    shift_ = 64 - __builtin_ctzll(size);
    used_ = 0;
    for (const Slot& s : old)
      if (s.value != npos) insert(s.key, s.value);
  }
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  int shift_ = 58;
  size_t used_ = 0;
};

class Writer {
 public:
  using Ref = quint32;

  Ref string(const QString& s);
  // An ASCII text (no byte above 0x7f), the same object as the equal QString.
  Ref ascii(const char* text, size_t length);
  Ref integer(qint64 v);
  Ref real(double v);
  Ref boolean(bool v);
  Ref uid(quint64 v);
  Ref data(const QByteArray& bytes);
  Ref date(double secondsSince2001);
  Ref array(const Ref* items, size_t count);
  Ref array(const std::vector<Ref>& items) { return array(items.data(), items.size()); }
  // Keys must be string references.
  Ref dictionary(const std::pair<Ref, Ref>* entries, size_t count);
  Ref dictionary(const std::vector<std::pair<Ref, Ref>>& entries) {
    return dictionary(entries.data(), entries.size());
  }

  size_t objectCount() const { return entries_.size(); }
  // The whole file with `top` as its root object.
  QByteArray finish(Ref top) const;

 private:
  enum Kind : quint8 { False, True, Integer, Real, Date, Uid, Ascii, Utf16, Data, Array, Dictionary };
  struct Entry {
    Kind kind;
    quint32 a;  // scalar index / byte offset in the pool / first child
    quint32 b;  // byte length / child count
  };
  Ref add(Kind kind, quint32 a, quint32 b = 0);
  Ref addBytes(Kind kind, const char* bytes, size_t length);
  template <class Unit> Ref text(const Unit* units, size_t length);
  template <class Unit> bool sameText(Ref r, const Unit* units, size_t length) const;

  std::vector<Entry> entries_;
  std::vector<quint64> scalars_;  // integers, reals, dates and UIDs as bits
  std::string pool_;              // string and data bytes (UTF-16 big-endian for Utf16)
  std::vector<Ref> children_;     // arrays: items; dictionaries: keys then values
  // Strings by the hash of their UTF-16 units; equal hashes are told apart by their bytes.
  struct TextSlot {
    quint64 hash = 0;
    Ref ref = 0xffffffffu;
  };
  std::vector<TextSlot> texts_;
  size_t textCount_ = 0;
  FlatMap64 integers_;
  FlatMap64 reals_;
  FlatMap64 uids_;
  std::vector<Ref> smallUids_;  // UIDs below 2^24, by value (0xffffffff: none yet)
  Ref true_ = 0, false_ = 0;
  bool haveTrue_ = false, haveFalse_ = false;
};

}  // namespace tvx::bplist
