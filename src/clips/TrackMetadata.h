#pragma once
// Property lists stored in a movie track's QuickTime metadata, and a track's name in its user
// data. A recorded screen movie keeps its recorded events (mouse positions, clicks, cursor
// images, key strokes, ...) this way, each list under its key in the screen track's metadata.
//
// Each stored object is one metadata item: storage and key format 'mdta', the key's UTF-8 bytes
// without a terminator, data type 0 (raw bytes), no locale, and the value the object's archive
// (the keyed archiver's binary property list). Adding never replaces an earlier item with the
// same key; a reader takes the first readable item with the key, in container order.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

#include "platform/movie/MovieTypes.h"

namespace tvx {

class MovieTrack;
class MovieTrackWriter;

// Statuses of the metadata functions.
constexpr int kMetadataNoError = 0;
constexpr int kMetadataParameterError = -50;       // no track, no container, or a container that cannot be written
constexpr int kMetadataArchiveFailed = 0x3f3f3f3f;  // '????': the object could not be archived

// The track's metadata container: a copy of the items of a track read from a file, or the
// writable container of a track being written (items added to it go into the movie).
class MetadataContainer {
 public:
  // nullptr when there is no track.
  static std::shared_ptr<MetadataContainer> copyFromTrack(const MovieTrack* track);
  static std::shared_ptr<MetadataContainer> copyFromTrack(MovieTrackWriter* track);

  // Items are addressed by number: 1 for the first in container order; 0 is the
  // uninitialised item that stepping starts from.
  using Item = uint64_t;
  size_t itemCount() const;
  const MetadataItem* item(Item item) const;
  // The next item after `after` whose storage and key format is 'mdta'; false at the end.
  bool nextItem(Item after, Item* next) const;
  // Adds an item; answers a status (readable copies cannot be written).
  int addItem(const MetadataItem& item);

 private:
  MetadataContainer() = default;
  std::vector<MetadataItem> items_;
  MovieTrackWriter* writer_ = nullptr;
};

// Copies the track's metadata container, adds the object with writeDataToContainer and
// answers that status.
int writePropertyListToTrack(MovieTrackWriter* track, const QVariant& object, const QString& key);
// Archives the object and adds the item; an object the archiver refuses adds nothing and answers
// kMetadataArchiveFailed. A failed add logs "Error writing Track metadata: %d".
int writeDataToContainer(MetadataContainer* container, const QVariant& object, const QString& key);
// The unarchived object of the first item with the key, or a null QVariant (no track, no such
// item, or a value that is not a readable archive).
QVariant propertyListFromTrack(const MovieTrack* track, const QString& key);

// The item's key as a string (UTF-8 up to the first zero byte), or a null string.
QString LocalMetaDataGetItemKey(const MetadataContainer* container, MetadataContainer::Item item);
// The item's value decoded by its well-known data type (raw bytes as QByteArray, texts as
// QString, integers and floats as numbers), or a null QVariant. When the answer is not null and
// `dataType` is given, the item's data type is stored there.
QVariant LocalMetaDataGetItemValue(const MetadataContainer* container, MetadataContainer::Item item,
                                   uint32_t* dataType = nullptr);

// The value of a list's metadata item made from the parts a recording kept for a crash (each
// the archive of the entries added since the part before, MovieTrackWriter's recovery parts):
// the archive of all their entries in order. Parts that cannot be read are left out; none when
// no part can be read.
std::optional<QByteArray> mergeArchivedListParts(const QByteArray& key, const std::vector<QByteArray>& parts);

// The track's name (its first user-data 'name' item, at most 255 bytes, UTF-8 when valid and
// Mac OS Roman otherwise, up to the first zero byte), or a null string.
QString trackName(const MovieTrack* track);
QString trackName(const MovieTrackWriter* track);
// Replaces every 'name' item of the track by one holding the name (UTF-8, at most 255 bytes,
// never cut inside a character).
void trackSetName(MovieTrackWriter* track, const QString& name);

}  // namespace tvx
