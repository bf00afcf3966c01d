#pragma once
// The XML form of "Albums.plist", read and written straight to and from album records.
//
// The file is an XML property list of one shape (an array of album dictionaries with their
// photo arrays), so reading builds the records directly instead of a general value tree, and
// writing emits the text directly. The reader takes the plain form property list writers
// produce (prolog, document type, "plist" element, arrays, dictionaries, keys, strings and the
// other scalar elements, the five predefined entities and character references); a file with
// anything else (comments, CDATA, processing instructions inside, other attributes or
// entities) answers nothing, and the caller reads it with the general property list reader.
// Malformed text answers nothing as well, so the general reader's error decides.

#include <QByteArray>
#include <QList>
#include <optional>

#include "editor/library/core/PhotoAlbumStore.h"

namespace tvx {

// The records of the album list, checked as albumsFromPropertyList checks them; nothing when the
// text is not of the plain form (or not well formed).
std::optional<AlbumListReading> readAlbumListXml(const QByteArray& xml);
// The XML property list of the albums. Characters XML cannot hold become U+FFFD.
QByteArray albumListXml(const QList<PhotoAlbum>& albums);

}  // namespace tvx
