#pragma once
// The program's own photo albums: one store for the whole program, so that every editor window
// shows and changes the same albums.
//
// On disk: the folder "PhotoAlbums" in the application support folder holds "Albums.plist", an
// XML property list whose root is the array of album records in the order shown, and one folder
// per album named by the album's "uid". An album record is {"name": shown name, "uid": a UUID,
// "images": [photo records in grid order]}; a photo record is {"path": the file name of the
// photo's copy in the album folder (a fresh UUID with the dropped file's extension), "name": the
// dropped file's last path component}.
//
// The file comes from the disk and may have been edited or damaged, so every record read is
// checked: "uid" must be a UUID and "path" a single file name (not ".", "..", empty or holding a
// separator). A record that fails is left out with one log line. No read, copy or deletion
// reaches outside the "PhotoAlbums" folder. A file that cannot be read at all gives no albums,
// with one log line, and is kept as "Albums.plist.unreadable" before the next write replaces it;
// so does a file larger than kMaximumAlbumListBytes, which is not read at all.
//
// Every change writes "Albums.plist" whole and atomically and then emits albumsChanged. Main
// thread only.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "platform/foundation/IndexSet.h"
#include "platform/foundation/PropertyList.h"

namespace tvx {

inline const QString kPhotoAlbumsFolderName = QStringLiteral("PhotoAlbums");
// The largest album list read: reading takes time and memory in proportion to it (about ten
// times its size, bench/reader_bounds); 200,000 albums take some 33 MB.
inline constexpr qint64 kMaximumAlbumListBytes = PropertyListLimits().maxBytes;
inline const QString kAlbumsFileName = QStringLiteral("Albums.plist");

// The application controller's list of files deleted when the program ends. Photos removed from
// an album keep their file until then (the grid or a composition may still show it).
class DeletedImagesList {
 public:
  virtual ~DeletedImagesList() = default;
  virtual void addImagePathToDeletedImages(const QString& path) = 0;
};
// The list in use: the one registered, else the store's own, which deletes the files when the
// application quits.
DeletedImagesList& deletedImagesList();
// Registers the application controller's list (nullptr: back to the store's own).
void setDeletedImagesList(DeletedImagesList* list);

struct PhotoRecord {
  QString path;  // file name inside the album folder
  QString name;  // shown title
  friend bool operator==(const PhotoRecord&, const PhotoRecord&) = default;
};

struct PhotoAlbum {
  QString name;
  QString uid;
  QList<PhotoRecord> images;
  friend bool operator==(const PhotoAlbum&, const PhotoAlbum&) = default;
};

// Whether a string is a UUID in its plain text form ("1B4E28BA-2FA1-11D2-883F-0016D3CCA427").
bool isAlbumUid(const QString& uid);
// Whether a string names one file inside a folder: not empty, ".", "..", nor holding "/" or NUL.
bool isPlainFileName(const QString& name);

// The records of an "Albums.plist" value: the albums that pass the checks, and one line per
// record left out.
struct AlbumListReading {
  QList<PhotoAlbum> albums;
  QStringList skipped;
};
AlbumListReading albumsFromPropertyList(const QVariant& root);
// One photo record as read, before its checks: whether "path" was a string, and the strings.
struct AlbumPhotoCandidate {
  bool pathIsString = false;
  QString path;
  QString name;
};
// Checks one album record as read ("uid" null when it was no string) and adds it to the reading,
// or the line that says why it was left out.
void addCheckedAlbum(AlbumListReading& reading, qsizetype index, const QString* uid, const QString& name,
                     const QList<AlbumPhotoCandidate>& photos);
QVariantList propertyListFromAlbums(const QList<PhotoAlbum>& albums);
// The records of "Albums.plist" bytes in any property list form; nothing, with the reason, when
// they cannot be read or are more than kMaximumAlbumListBytes.
std::optional<AlbumListReading> readAlbumList(const QByteArray& bytes, QString* error = nullptr);
// The same for the file, with one log line when it cannot be read.
std::optional<AlbumListReading> readAlbumListFile(const QString& path);

class PhotoAlbumStore : public QObject {
  Q_OBJECT
 public:
  // The program's store over the application support folder's "PhotoAlbums", made on first use.
  static PhotoAlbumStore& sharedStore();
  // A store over any folder (tests, benches); the folder is created when missing.
  explicit PhotoAlbumStore(const QString& albumsFolder, QObject* parent = nullptr);

  QString albumsFolder() const { return folder_; }
  QString albumsFile() const;
  const QList<PhotoAlbum>& albums() const { return albums_; }
  // The album of that uid, or nothing.
  std::optional<PhotoAlbum> album(const QString& uid) const;
  int indexOfAlbum(const QString& uid) const;
  // The album's folder (a valid uid is one path component, so it stays inside the store).
  QString folderOfAlbum(const QString& uid) const;
  // The full path of a photo of an album.
  QString pathOfPhoto(const QString& uid, const PhotoRecord& photo) const;

  // Reads "Albums.plist" again (at creation and for tests).
  void reload();
  // A new empty album at the end, with its folder; answers its uid (empty when the folder could
  // not be made: nothing is added).
  QString createAlbum(const QString& name);
  // Gives the album a new name; false when there is no such album.
  bool renameAlbum(const QString& uid, const QString& name);
  // Removes the album, its folder and every file in it at once.
  bool deleteAlbum(const QString& uid);
  // Copies the files into the album, each under a fresh name, and inserts each copy's record at
  // `index` (clamped to the album), so that several files end up in the reverse of their order.
  // Only files whose copy succeeded are recorded; false when nothing was copied.
  bool addImages(const QString& uid, const QStringList& files, int index);
  // Removes the photos at the indexes from the album; their files go to the deleted-images list.
  bool removePhotos(const QString& uid, const IndexSet& indexes);

  // The last write's result (tests).
  bool lastWriteSucceeded() const { return lastWriteOK_; }

 signals:
  void albumsChanged();

 private:
  void save();

  QString folder_;
  QList<PhotoAlbum> albums_;
  bool keepUnreadable_ = false;  // the file on disk could not be read: keep it aside first
  bool lastWriteOK_ = true;
};

}  // namespace tvx
