// Fuzz target: the album list's own XML reader on arbitrary bytes. What it accepts, the general
// property list reader must read to the same albums (uids and photo files: what decides which
// folders and files the store touches), and what it accepts must write and read back unchanged;
// anything else must be refused without a crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "editor/library/core/AlbumListXml.h"
#include "platform/foundation/PropertyList.h"

using namespace tvx;

static QStringList filesOf(const QList<PhotoAlbum>& albums) {
  QStringList files;
  for (const PhotoAlbum& album : albums) {
    files.append(album.uid);
    for (const PhotoRecord& photo : album.images) files.append(album.uid + QLatin1Char('/') + photo.path);
  }
  return files;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const QByteArray data(reinterpret_cast<const char*>(bytes), qsizetype(size));
  const std::optional<AlbumListReading> plain = readAlbumListXml(data);
  if (!plain) return 0;
  for (const PhotoAlbum& album : plain->albums) {
    if (!isAlbumUid(album.uid)) abort();
    for (const PhotoRecord& photo : album.images)
      if (!isPlainFileName(photo.path)) abort();
  }
  const QVariant root = PropertyList::read(data);
  if (root.isValid() && filesOf(albumsFromPropertyList(root).albums) != filesOf(plain->albums)) abort();
  const std::optional<AlbumListReading> back = readAlbumListXml(albumListXml(plain->albums));
  if (!back || back->albums != plain->albums) abort();
  return 0;
}
