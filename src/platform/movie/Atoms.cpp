#include "platform/movie/Atoms.h"

namespace tvx::atoms {

void ByteWriter::pascal(const QByteArray& s, int fieldLength) {
  QByteArray cut = s.left(fieldLength > 0 ? qMin(255, fieldLength - 1) : 255);
  u8(uint8_t(cut.size()));
  buf_.append(cut);
  if (fieldLength > 0) zeros(fieldLength - 1 - int(cut.size()));
}

const Atom* Atom::child(FourCC t) const {
  for (const Atom& a : children)
    if (a.type == t) return &a;
  return nullptr;
}

const Atom* Atom::path(std::initializer_list<FourCC> types) const {
  const Atom* at = this;
  for (FourCC t : types) {
    at = at->child(t);
    if (!at) return nullptr;
  }
  return at;
}

std::vector<const Atom*> Atom::all(FourCC t) const {
  std::vector<const Atom*> out;
  for (const Atom& a : children)
    if (a.type == t) out.push_back(&a);
  return out;
}

bool readAtomHeader(ByteReader& r, uint64_t available, AtomHeader* header) {
  if (available < 8 || !r.has(8)) return false;
  uint64_t size = r.u32();
  header->type = r.u32();
  header->headerSize = 8;
  if (size == 1) {
    if (available < 16 || !r.has(8)) return false;
    size = r.u64();
    header->headerSize = 16;
  } else if (size == 0) {
    size = available;
  }
  if (size < header->headerSize || size > available) return false;
  header->size = size;
  return true;
}

namespace {

bool isContainer(FourCC t) {
  switch (t) {
    case fourCC("moov"):
    case fourCC("trak"):
    case fourCC("mdia"):
    case fourCC("minf"):
    case fourCC("stbl"):
    case fourCC("dinf"):
    case fourCC("edts"):
    case fourCC("tref"):
    case fourCC("udta"):
    case fourCC("ilst"):
    case fourCC("gmhd"):
    case fourCC("mvex"):
    case fourCC("meta"):
      return true;
    default:
      return false;
  }
}

bool parseLevel(const uint8_t* data, uint64_t size, uint64_t fileOffset, FourCC parent, int depth,
                std::vector<Atom>* out, QString* error) {
  if (depth > kMaxAtomDepth) {
    *error = QStringLiteral("atoms nested too deeply");
    return false;
  }
  ByteReader r(data, size);
  // A QuickTime 'meta' atom has no version and flags; an MP4 'meta' box has four bytes of them.
  // The hdlr that follows tells which one this is.
  if (parent == fourCC("meta") && size >= 12) {
    ByteReader probe(data, size);
    uint32_t first = probe.u32();
    uint32_t second = probe.u32();
    if (first == 0 && second != fourCC("hdlr")) r.skip(4);
  }
  while (r.remaining() > 0) {
    uint64_t start = r.position();
    uint64_t available = r.remaining();
    // User-data lists may end with a 32-bit zero terminator; an item list may carry padding.
    if (available < 8) {
      if (parent == fourCC("udta") || parent == fourCC("ilst") || parent == fourCC("meta")) break;
      *error = QStringLiteral("%1 bytes left over inside '%2'").arg(available).arg(fourCCString(parent));
      return false;
    }
    AtomHeader h;
    if (!readAtomHeader(r, available, &h)) {
      if (parent == fourCC("udta")) break;  // trailing junk in user data is tolerated
      *error = QStringLiteral("atom at offset %1 inside '%2' overruns its parent")
                   .arg(fileOffset + start)
                   .arg(fourCCString(parent));
      return false;
    }
    Atom atom;
    atom.type = h.type;
    atom.fileOffset = fileOffset + start;
    atom.size = h.size;
    atom.payload = data + start + h.headerSize;
    atom.payloadSize = h.size - h.headerSize;
    r.seek(start + h.size);
    // Items of an 'ilst' are containers of 'data' atoms whatever their type.
    bool descend = isContainer(h.type) || parent == fourCC("ilst");
    if (descend && !parseLevel(atom.payload, atom.payloadSize, atom.fileOffset + h.headerSize, h.type,
                               depth + 1, &atom.children, error))
      return false;
    out->push_back(std::move(atom));
  }
  return true;
}

}  // namespace

bool parseAtoms(const uint8_t* data, uint64_t size, uint64_t fileOffset, std::vector<Atom>* out,
                QString* error) {
  QString dummy;
  return parseLevel(data, size, fileOffset, 0, 0, out, error ? error : &dummy);
}

}  // namespace tvx::atoms
