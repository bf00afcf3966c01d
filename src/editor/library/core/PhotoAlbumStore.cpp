/*
 * Reads, checks, changes and writes the photo albums, along with the files behind them. Bytes go
 * first to the quick XML reader and then to the general one, and both kinds of record are meant
 * for the same check, addCheckedAlbum. The store holds the result in albums_; each change looks
 * the album up by uid, touches the disk, edits albums_ and ends in save(), which writes the whole
 * list and emits albumsChanged. Files of removed photos go to a replaceable list instead of being
 * deleted on the spot.
 */
#include "editor/library/core/PhotoAlbumStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>
#include <algorithm>

#include "editor/library/core/AlbumListXml.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/System.h"

namespace tvx {

namespace {

const QString kName = QStringLiteral("name");
const QString kUid = QStringLiteral("uid");
const QString kImages = QStringLiteral("images");
const QString kPath = QStringLiteral("path");

// The store's own list: the files go when the application quits.
class DeletedAtQuit : public DeletedImagesList {
 public:
  void addImagePathToDeletedImages(const QString& path) override {
    // Connecting only while the list is empty means that later paths join the same deletion at
    // quit instead of adding a connection each.
    if (paths_.isEmpty() && QCoreApplication::instance())
      QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [this] { deleteAll(); });
    paths_.append(path);
  }

 private:
  void deleteAll() {
    for (const QString& path : std::as_const(paths_))
      if (QFileInfo::exists(path) && !QFile::remove(path)) logLine(QStringLiteral("cannot delete %1").arg(path));
    paths_.clear();
  }
  QStringList paths_;
};

DeletedImagesList* gRegisteredList = nullptr;

QString freshUid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

}  // namespace

DeletedImagesList& deletedImagesList() {
  static DeletedAtQuit own;
  return gRegisteredList ? *gRegisteredList : own;
}

// Only the pointer is kept: the registered list must outlive its use here, or be replaced with
// nullptr before it is destroyed.
void setDeletedImagesList(DeletedImagesList* list) { gRegisteredList = list; }

bool isAlbumUid(const QString& uid) {
  // The length leaves out forms QUuid also parses, such as the 38 characters with braces, so an
  // accepted uid can serve as the folder name unchanged. The all-zero UUID is refused too, since
  // it parses as null.
  if (uid.size() != 36) return false;
  return !QUuid::fromString(uid).isNull();
}

bool isPlainFileName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

void addCheckedAlbum(AlbumListReading& reading, qsizetype index, const QString* uid, const QString& name,
                     const QList<AlbumPhotoCandidate>& photos) {
  // A bad uid costs the whole album, because its folder could not be named; a bad photo below
  // costs only itself.
  if (!uid || !isAlbumUid(*uid)) {
    reading.skipped.append(QStringLiteral("album %1 has no valid uid").arg(index));
    return;
  }
  PhotoAlbum album{name, *uid, {}};
  album.images.reserve(photos.size());
  int badPhotos = 0;
  for (const AlbumPhotoCandidate& photo : photos) {
    if (!photo.pathIsString || !isPlainFileName(photo.path)) {
      ++badPhotos;
      continue;
    }
    album.images.append({photo.path, photo.name});
  }
  // One line covers all the bad photos of an album: with 3 bad out of 10, the album is kept with 7
  // photos and the line gives the count 3.
  if (badPhotos)
    reading.skipped.append(QStringLiteral("album %1 (%2): %3 photos without a valid path").arg(index).arg(*uid).arg(badPhotos));
  reading.albums.append(std::move(album));
}

AlbumListReading albumsFromPropertyList(const QVariant& root) {
  AlbumListReading reading;
  const QVariantList records = root.toList();
  reading.albums.reserve(records.size());
  for (qsizetype i = 0; i < records.size(); ++i) {
    // The index in the messages is the position in the file's array, counting the skipped records,
    // so a log line leads to the right record.
    if (records[i].typeId() != QMetaType::QVariantMap) {
      reading.skipped.append(QStringLiteral("album %1 is not a dictionary").arg(i));
      continue;
    }
    const QVariantMap record = records[i].toMap();
    const QVariant uid = record.value(kUid);
    const QString uidText = uid.toString();
    QList<AlbumPhotoCandidate> photos;
    for (const QVariant& image : record.value(kImages).toList()) {
      const QVariantMap photo = image.toMap();
      const QVariant path = photo.value(kPath);
      // The type is passed along because toString() would turn a number 12 into the usable name
      // "12". An image that is no dictionary gives an empty map, so its path is no string and it
      // is counted as a bad photo.
      photos.append({path.typeId() == QMetaType::QString, path.toString(), photo.value(kName).toString()});
    }
    addCheckedAlbum(reading, i, uid.typeId() == QMetaType::QString ? &uidText : nullptr, record.value(kName).toString(),
                    photos);
  }
  return reading;
}

QVariantList propertyListFromAlbums(const QList<PhotoAlbum>& albums) {
  QVariantList list;
  list.reserve(albums.size());
  for (const PhotoAlbum& album : albums) {
    QVariantList images;
    images.reserve(album.images.size());
    for (const PhotoRecord& photo : album.images) images.append(QVariantMap{{kPath, photo.path}, {kName, photo.name}});
    list.append(QVariantMap{{kName, album.name}, {kUid, album.uid}, {kImages, images}});
  }
  return list;
}

namespace {
QString tooLarge(qint64 size) {
  return QStringLiteral("it is too large to read (%1 bytes, at most %2)").arg(size).arg(kMaximumAlbumListBytes);
}
}  // namespace

std::optional<AlbumListReading> readAlbumList(const QByteArray& bytes, QString* error) {
  // Checked before either reader runs, so that the limit holds for both.
  if (bytes.size() > kMaximumAlbumListBytes) {
    if (error) *error = tooLarge(bytes.size());
    return std::nullopt;
  }
  // Nothing from the quick reader is not yet an error; it only means that the general reader
  // decides.
  if (std::optional<AlbumListReading> plain = readAlbumListXml(bytes)) return plain;
  // Any other form (binary, comments, damage): the general reader, which also says what is wrong.
  QString why;
  const QVariant root = PropertyList::read(bytes, &why);
  if (root.isNull() || root.typeId() != QMetaType::QVariantList) {
    if (error) *error = root.isNull() ? why : QStringLiteral("its root is not an array");
    return std::nullopt;
  }
  return albumsFromPropertyList(root);
}

std::optional<AlbumListReading> readAlbumListFile(const QString& path) {
  QFile file(path);
  QString error;
  std::optional<AlbumListReading> reading;
  // The size is tested before readAll(), so a file over the limit is never loaded into memory.
  if (!file.open(QIODevice::ReadOnly))
    error = file.errorString();
  else if (file.size() > kMaximumAlbumListBytes)
    error = tooLarge(file.size());
  else
    reading = readAlbumList(file.readAll(), &error);
  if (!reading) logLine(QStringLiteral("%1 cannot be read (%2): no albums").arg(path, error));
  return reading;
}

// ---- PhotoAlbumStore ---------------------------------------------------------------------------

PhotoAlbumStore& PhotoAlbumStore::sharedStore() {
  // Allocated once and not deleted here, so the store stays usable while other static objects are
  // being destroyed.
  static PhotoAlbumStore* store =
      new PhotoAlbumStore(QDir(System::applicationSupportFolder()).filePath(kPhotoAlbumsFolderName));
  return *store;
}

PhotoAlbumStore::PhotoAlbumStore(const QString& albumsFolder, QObject* parent) : QObject(parent), folder_(albumsFolder) {
  System::ensureFolder(folder_);
  // The albumsChanged emitted by this first read reaches nobody, as no one can have connected yet;
  // users of a new store read albums() themselves.
  reload();
}

QString PhotoAlbumStore::albumsFile() const { return QDir(folder_).filePath(kAlbumsFileName); }

std::optional<PhotoAlbum> PhotoAlbumStore::album(const QString& uid) const {
  const int i = indexOfAlbum(uid);
  if (i < 0) return std::nullopt;
  return albums_.at(i);
}

// The comparison is exact, including letter case, and the first match wins. The index holds only
// until albums_ next changes.
int PhotoAlbumStore::indexOfAlbum(const QString& uid) const {
  for (int i = 0; i < albums_.size(); ++i)
    if (albums_[i].uid == uid) return i;
  return -1;
}

QString PhotoAlbumStore::folderOfAlbum(const QString& uid) const {
  // Assertions can be compiled out, so the caller must bring a valid uid; those in albums_ were
  // checked on reading or made by freshUid().
  Q_ASSERT_X(isAlbumUid(uid), "PhotoAlbumStore", "an album folder is named by a valid uid");
  return QDir(folder_).filePath(uid);
}

QString PhotoAlbumStore::pathOfPhoto(const QString& uid, const PhotoRecord& photo) const {
  Q_ASSERT_X(isPlainFileName(photo.path), "PhotoAlbumStore", "a photo is named by one file name");
  return QDir(folderOfAlbum(uid)).filePath(photo.path);
}

void PhotoAlbumStore::reload() {
  albums_.clear();
  keepUnreadable_ = false;
  const QString file = albumsFile();
  // A missing file is the normal start with no albums; only a file that exists but cannot be read
  // sets keepUnreadable_.
  if (QFileInfo::exists(file)) {
    std::optional<AlbumListReading> reading = readAlbumListFile(file);
    if (!reading) {
      keepUnreadable_ = true;
    } else {
      for (const QString& line : std::as_const(reading->skipped)) logLine(QStringLiteral("%1: skipped %2").arg(file, line));
      albums_ = std::move(reading->albums);
    }
  }
  emit albumsChanged();
}

void PhotoAlbumStore::save() {
  const QString file = albumsFile();
  if (keepUnreadable_) {
    // The damaged file stays beside the new one, for the user or a later repair.
    const QString aside = file + QStringLiteral(".unreadable");
    // QFile::rename does not overwrite, so an older kept copy has to go first.
    QFile::remove(aside);
    if (!QFile::rename(file, aside)) logLine(QStringLiteral("cannot keep %1 as %2").arg(file, aside));
    keepUnreadable_ = false;
  }
  const QByteArray bytes = albumListXml(albums_);
  QSaveFile out(file);
  // Without commit() the QSaveFile leaves the old file as it was, so a failed open or a short
  // write does not damage the list on disk.
  lastWriteOK_ = out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
  if (!lastWriteOK_) logLine(QStringLiteral("cannot write %1: %2").arg(file, out.errorString()));
  // Emitted even when the write failed, because albums_ has already changed in memory and the
  // views must follow it.
  emit albumsChanged();
}

QString PhotoAlbumStore::createAlbum(const QString& name) {
  const QString uid = freshUid();
  // The folder comes before the record, so a failure leaves the list and the file untouched.
  if (!QDir(folder_).mkpath(uid)) {
    logLine(QStringLiteral("cannot create the album folder %1").arg(folderOfAlbum(uid)));
    return {};
  }
  albums_.append({name, uid, {}});
  save();
  return uid;
}

bool PhotoAlbumStore::renameAlbum(const QString& uid, const QString& name) {
  const int i = indexOfAlbum(uid);
  if (i < 0) return false;
  albums_[i].name = name;
  save();
  return true;
}

bool PhotoAlbumStore::deleteAlbum(const QString& uid) {
  const int i = indexOfAlbum(uid);
  if (i < 0) return false;
  const QString folder = folderOfAlbum(uid);
  // The link test has to come first: exists() follows links, so a link to a missing target would
  // pass for a folder already gone.
  const QFileInfo info(folder);
  // A link in place of the folder goes alone: what it points to is not the store's.
  const bool removed = info.isSymLink() ? QFile::remove(folder) : !info.exists() || QDir(folder).removeRecursively();
  if (!removed) logLine(QStringLiteral("cannot remove the album folder %1").arg(folder));
  // The record goes even when the folder could not be removed; that failure is only logged and the
  // answer is still true.
  albums_.removeAt(i);
  save();
  return true;
}

bool PhotoAlbumStore::addImages(const QString& uid, const QStringList& files, int index) {
  const int i = indexOfAlbum(uid);
  if (i < 0) {
    // Another window may have deleted the album meanwhile.
    logLine(QStringLiteral("index of library not found"));
    return false;
  }
  const QString folder = folderOfAlbum(uid);
  System::ensureFolder(folder);
  QList<PhotoRecord>& images = albums_[i].images;
  // With 4 photos, an index of 9 becomes 4 (the end) and -1 becomes 0.
  const int at = std::clamp(index, 0, int(images.size()));
  int copied = 0;
  for (const QString& file : files) {
    const QString suffix = QFileInfo(file).suffix();
    // A fresh name per copy keeps two dropped files called "a.jpg" apart; QFile::copy would refuse
    // a name already taken.
    const QString copyName = suffix.isEmpty() ? freshUid() : freshUid() + QLatin1Char('.') + suffix;
    if (!isPlainFileName(copyName) || !QFile::copy(file, QDir(folder).filePath(copyName))) {
      logLine(QStringLiteral("cannot copy %1 into the album %2").arg(file, uid));
      continue;
    }
    // The position does not advance: files A and B dropped at 2 end with B at 2 and A at 3.
    images.insert(at, {copyName, QFileInfo(file).fileName()});
    ++copied;
  }
  if (!copied) return false;
  save();
  return true;
}

bool PhotoAlbumStore::removePhotos(const QString& uid, const IndexSet& indexes) {
  const int i = indexOfAlbum(uid);
  if (i < 0) {
    logLine(QStringLiteral("index of library not found"));
    return false;
  }
  if (indexes.isEmpty()) return false;
  QList<PhotoRecord>& images = albums_[i].images;
  QList<qsizetype> order = indexes.values();
  // Highest first, so that a removal does not shift the indexes still to come: for 1 and 3, taking
  // 1 first would turn 3 into a different photo.
  std::sort(order.begin(), order.end(), std::greater<>());
  bool removed = false;
  for (qsizetype index : order) {
    if (index < 0 || index >= images.size()) continue;
    // The path is built from the record, so it must be handed over before the record is removed.
    deletedImagesList().addImagePathToDeletedImages(pathOfPhoto(uid, images.at(index)));
    images.removeAt(index);
    removed = true;
  }
  // When all the indexes were out of range nothing changed, so there is no write and no signal.
  if (!removed) return false;
  save();
  return true;
}

}  // namespace tvx
