#pragma once
// Reads a binary property list in place, for the keyed unarchiver: objects are named by their
// index in the file and read on demand, without building a tree. (libplist's tree costs two
// allocations per value and gives arrays only list access, which is what made unarchiving
// slower than the archiver's budget.)
//
// open() checks the header, the trailer and the offset table; every accessor checks the bounds
// of what it reads, so no input makes a read go outside the data, and an object that is not
// what the caller asks for answers Invalid / 0 / empty. Nothing is walked recursively here:
// a caller that follows references checks its own cycles and depth (the keyed unarchiver
// does, on UIDs).

#include <QByteArray>
#include <QString>
#include <limits>

namespace tvx::bplist {

class Reader {
 public:
  enum Type { Invalid, Null, Boolean, Integer, Real, Date, Data, String, Uid, Array, Set, Dictionary };
  static constexpr quint64 npos = std::numeric_limits<quint64>::max();

  // False with `error` set when the data is not a sound binary property list.
  bool open(const QByteArray& data, QString* error);

  quint64 top() const { return top_; }
  quint64 objectCount() const { return count_; }

  // An object's marker and extent, read once for several of the accessors below.
  struct Node {
    Type type = Invalid;
    unsigned char marker = 0;
    quint64 length = 0;  // elements, entries, bytes or UTF-16 units
    quint64 at = 0;      // first byte after the marker and length
  };
  Node node(quint64 object) const;
  bool boolean(const Node& n) const { return n.type == Boolean && n.marker == 0x09; }
  qint64 integer(const Node& n) const;
  double real(const Node& n) const;  // reals, integers and booleans
  quint64 uid(const Node& n) const;
  QString string(const Node& n) const;
  QByteArray data(const Node& n) const;

  Type type(quint64 object) const { return node(object).type; }

  bool boolean(quint64 object) const;
  qint64 integer(quint64 object) const;
  double real(quint64 object) const;  // reals and integers
  double date(quint64 object) const;  // seconds since 2001
  quint64 uid(quint64 object) const;
  QString string(quint64 object) const;
  QByteArray data(quint64 object) const;
  // An ASCII string's bytes in place (nullptr for other objects).
  const char* ascii(quint64 object, size_t* length) const;
  bool stringEquals(quint64 object, const char* latin1, size_t length) const;
  // The same, quicker for ASCII strings.
  bool asciiEquals(quint64 object, const char* latin1, size_t length) const;

  // Arrays and sets: elements; dictionaries: entries.
  quint64 count(quint64 object) const;
  quint64 count(const Node& n) const {
    return n.type == Array || n.type == Set || n.type == Dictionary ? n.length : 0;
  }
  quint64 element(quint64 array, quint64 index) const;
  quint64 element(const Node& array, quint64 index) const;
  quint64 key(quint64 dictionary, quint64 index) const;
  quint64 value(quint64 dictionary, quint64 index) const;
  quint64 key(const Node& dictionary, quint64 index) const;
  quint64 value(const Node& dictionary, quint64 index) const;
  // The value for a key (compared as text), or npos.
  // `keyObject`, when given, receives the object index of the matching key.
  quint64 find(quint64 dictionary, const char* latin1, size_t length, quint64* keyObject = nullptr) const;
  quint64 find(const Node& dictionary, const char* latin1, size_t length, quint64* keyObject = nullptr) const;
  quint64 find(quint64 dictionary, const char* latin1) const;
  // The value whose key is the object `keyObject` itself (no text compared), or npos: writers
  // that store each distinct key string once make this the cheap way to look a key up again.
  quint64 findKeyObject(quint64 dictionary, quint64 keyObject) const;
  quint64 findKeyObject(const Node& dictionary, quint64 keyObject) const;
  // The same, trying entry `*hint` first and leaving the index after the match there: fields
  // read in the order they were written are found at once.
  quint64 findKeyObject(const Node& dictionary, quint64 keyObject, quint64* hint) const;

 private:
  using Header = Node;
  Header header(quint64 object) const { return node(object); }
  quint64 ref(quint64 at) const;
  quint64 bigEndian(quint64 at, int size) const;

  QByteArray bytes_;
  const unsigned char* data_ = nullptr;
  quint64 end_ = 0;  // objects lie before the offset table
  quint64 count_ = 0;
  quint64 top_ = 0;
  quint64 table_ = 0;
  int offsetSize_ = 1;
  int refSize_ = 1;
};

}  // namespace tvx::bplist
