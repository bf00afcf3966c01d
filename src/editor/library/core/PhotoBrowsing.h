#pragma once
// What the photos tab of the objects library shows and what it allows, without its widgets.
//
// Sources: the photo library's albums (by name, from the reader) and the own albums (by uid,
// from the album store). Selecting a source shows all its photos and empties the search; a
// search keeps the photos whose title ("Caption" of a photo library photo, "name" of an own
// photo) holds every word. The grid shows thumbnails ("ThumbPath", or the own photo's file);
// a double click and a drag use the full images ("ImagePath", or the own photo's file).
//
// Own albums take dropped image files and give up photos by the delete command, but only while
// an own album is selected and shown whole: never on a photo library album, a search result or
// without a selection.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/foundation/IndexSet.h"

namespace tvx {

class PhotoAlbumStore;
class iPhotoLibraryParser;

// Whether a file's content is a picture ("public.image" read from the file's content).
bool canAddFileFromPath(const QString& path);

struct PhotoSource {
  enum Kind { None, PhotoLibraryGroup, OwnAlbumsGroup, PhotoLibraryAlbum, OwnAlbum };
  Kind kind = None;
  QString key;  // the album's name (photo library) or uid (own album)
  friend bool operator==(const PhotoSource&, const PhotoSource&) = default;
};

struct PhotoGridItem {
  QString title;
  QString thumbnailPath;  // what the grid shows (also its cache key)
  QString imagePath;      // what is added or dragged
};

class PhotoBrowsing {
 public:
  // `reader` may be null (no photo library).
  PhotoBrowsing(PhotoAlbumStore& store, const iPhotoLibraryParser* reader);

  void selectSource(const PhotoSource& source);
  const PhotoSource& source() const { return source_; }
  // Applies the search text to the selected source's photos.
  void search(const QString& text);
  // The store changed: an own album shown is read again (and left when it is gone).
  void albumsChanged();

  const QList<PhotoGridItem>& shownItems() const { return shown_; }
  bool currentlyShowingIPhotoLibrary() const { return source_.kind == PhotoSource::PhotoLibraryAlbum; }
  bool currentlyShowingSearchResult() const { return showingSearchResult_; }
  // The selected own album's folder; empty otherwise.
  QString currentLibraryBasePath() const;
  // The full images of the items, in ascending index order.
  QStringList imagePathsOfItems(const IndexSet& indexes) const;

  // Whether dropped files may come onto the grid: an own album shown whole, and at least one
  // image among the files.
  bool acceptsDropOfFiles(const QStringList& files) const;
  // Copies the images among the files into the selected album at `index`; false when the drop
  // is refused or no file could be copied.
  bool dropFiles(const QStringList& files, int index);
  // Removes the shown photos at the indexes from the selected album; false when refused.
  bool removeItems(const IndexSet& indexes);

 private:
  void showAll();
  QList<PhotoGridItem> itemsOfSource() const;
  bool ownAlbumShownWhole() const;

  PhotoAlbumStore& store_;
  const iPhotoLibraryParser* reader_;
  PhotoSource source_;
  QString searchText_;
  QList<PhotoGridItem> shown_;
  bool showingSearchResult_ = false;
};

}  // namespace tvx
