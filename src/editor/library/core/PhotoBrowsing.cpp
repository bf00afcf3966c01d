/*
 * Keeps the list of photos that one selected source offers, and rebuilds it from the album store
 * or the photo library reader when the source, the search text or the store's albums change.
 * Callers name photos by their row in that list. Dropping and removing pass rows straight on to
 * the store, so both first ask ownAlbumShownWhole, which holds only while rows and the album's own
 * photo positions are the same, and both read the album again afterwards.
 */
#include "editor/library/core/PhotoBrowsing.h"

#include "composition/Helpers.h"
#include "editor/library/core/LibrarySearch.h"
#include "editor/library/core/PhotoAlbumStore.h"
#include "editor/library/core/iPhotoLibraryParser.h"

namespace tvx {

bool canAddFileFromPath(const QString& path) {
  const QString type = typeOfFile(path);
  return !type.isEmpty() && typeConformsTo(type, QStringLiteral("public.image"));
}

PhotoBrowsing::PhotoBrowsing(PhotoAlbumStore& store, const iPhotoLibraryParser* reader)
    : store_(store), reader_(reader) {}

QList<PhotoGridItem> PhotoBrowsing::itemsOfSource() const {
  QList<PhotoGridItem> items;
  if (source_.kind == PhotoSource::PhotoLibraryAlbum && reader_) {
    for (const QVariantMap& photo : reader_->photosOfLibrary(source_.key))
      items.append({photo.value(QStringLiteral("Caption")).toString(), photo.value(QStringLiteral("ThumbPath")).toString(),
                    photo.value(QStringLiteral("ImagePath")).toString()});
  } else if (source_.kind == PhotoSource::OwnAlbum) {
    // A uid the store no longer knows gives no album here, and so an empty list.
    if (const std::optional<PhotoAlbum> album = store_.album(source_.key)) {
      items.reserve(album->images.size());
      for (const PhotoRecord& photo : album->images) {
        const QString path = store_.pathOfPhoto(album->uid, photo);
        items.append({photo.name, path, path});
      }
    }
  }
  return items;
}

void PhotoBrowsing::selectSource(const PhotoSource& source) {
  source_ = source;
  searchText_.clear();
  showAll();
}

void PhotoBrowsing::showAll() {
  showingSearchResult_ = false;
  shown_ = itemsOfSource();
}

void PhotoBrowsing::search(const QString& text) {
  searchText_ = text;
  const LibrarySearch words(text);
  shown_ = itemsOfSource();
  // A text without any word counts as no search: the whole list stays and an own album still takes
  // drops and removals.
  showingSearchResult_ = !words.isEmpty();
  if (!showingSearchResult_) return;
  QList<PhotoGridItem> kept;
  for (const PhotoGridItem& item : std::as_const(shown_))
    if (words.matches(item.title)) kept.append(item);
  shown_ = std::move(kept);
}

void PhotoBrowsing::albumsChanged() {
  if (source_.kind != PhotoSource::OwnAlbum) return;
  if (store_.indexOfAlbum(source_.key) < 0) {
    // Nothing may go on pointing at a deleted album, so the selection falls back to no source.
    selectSource({});
    return;
  }
  // Goes through search and not showAll, so that a search in progress survives the change.
  search(searchText_);
}

QString PhotoBrowsing::currentLibraryBasePath() const {
  return source_.kind == PhotoSource::OwnAlbum && store_.indexOfAlbum(source_.key) >= 0 ? store_.folderOfAlbum(source_.key)
                                                                                          : QString();
}

QStringList PhotoBrowsing::imagePathsOfItems(const IndexSet& indexes) const {
  QList<qsizetype> order = indexes.values();
  std::sort(order.begin(), order.end());
  QStringList paths;
  // Indexes beyond the list are skipped: with 4 photos shown, 6 and 1 give only the path of photo
  // 1.
  for (qsizetype i : order)
    if (i >= 0 && i < shown_.size()) paths.append(shown_.at(i).imagePath);
  return paths;
}

bool PhotoBrowsing::ownAlbumShownWhole() const {
  return source_.kind == PhotoSource::OwnAlbum && !showingSearchResult_ && store_.indexOfAlbum(source_.key) >= 0;
}

bool PhotoBrowsing::acceptsDropOfFiles(const QStringList& files) const {
  if (!ownAlbumShownWhole()) return false;
  return std::any_of(files.begin(), files.end(), canAddFileFromPath);
}

bool PhotoBrowsing::dropFiles(const QStringList& files, int index) {
  if (!ownAlbumShownWhole()) return false;
  QStringList images;
  for (const QString& file : files)
    if (canAddFileFromPath(file)) images.append(file);
  if (images.isEmpty()) return false;
  const bool added = store_.addImages(source_.key, images, index);
  showAll();
  return added;
}

bool PhotoBrowsing::removeItems(const IndexSet& indexes) {
  if (!ownAlbumShownWhole() || indexes.isEmpty()) return false;
  // The indexes are shown rows. In a search result that shows only the third photo, row 0 would
  // remove the first one from the album.
  const bool removed = store_.removePhotos(source_.key, indexes);
  showAll();
  return removed;
}

}  // namespace tvx
