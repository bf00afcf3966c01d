/*
 * Finds the photo library's album list through the preferences, reads it on a detached thread and
 * passes the result to the reader object through its event loop. The two read functions work only
 * on their arguments and their own containers. The thread and the reader share one Link, whose
 * mutex orders the posting of the result against the reader's destruction. The reader's own
 * members change only in finish, which runs as the queued call.
 */
#include "editor/library/core/iPhotoLibraryParser.h"

#include <QDir>
#include <QFile>
#include <mutex>
#include <thread>

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SandboxHelper.h"
#include "platform/foundation/HandOff.h"

namespace tvx {

namespace {

// Only a leading "~" alone or "~/" is replaced: with the home "/Users/me", "~/Pictures/Photos"
// becomes "/Users/me/Pictures/Photos", while "~other/Photos" and absolute paths come back
// unchanged.
QString expandTilde(const QString& path, const QString& home) {
  if (path == QLatin1String("~")) return home;
  if (path.startsWith(QLatin1String("~/"))) return QDir(home).filePath(path.mid(2));
  return path;
}

}  // namespace

std::optional<PhotoLibraryContents> readPhotoLibrary(const QString& homeFolder) {
  const QVariantMap preferences =
      PropertyList::readFile(QDir(homeFolder).filePath(QStringLiteral("Library/Preferences/com.apple.iPhoto.plist"))).toMap();
  const QVariant root = preferences.value(QStringLiteral("RootDirectory"));
  // An empty folder must stop here, because QDir takes an empty path for the current directory.
  if (root.typeId() != QMetaType::QString || root.toString().isEmpty()) return std::nullopt;

  QFile albumData(QDir(expandTilde(root.toString(), homeFolder)).filePath(QStringLiteral("AlbumData.xml")));
  if (!albumData.open(QIODevice::ReadOnly)) return std::nullopt;
  // Checked before readAll, so that a list over the limit is never loaded into memory.
  if (albumData.size() > kMaximumAlbumDataBytes) {
    logLine(QStringLiteral("%1 is too large to read (%2 bytes, at most %3)")
                .arg(albumData.fileName())
                .arg(albumData.size())
                .arg(kMaximumAlbumDataBytes));
    return std::nullopt;
  }
  return readPhotoLibraryData(albumData.readAll());
}

std::optional<PhotoLibraryContents> readPhotoLibraryData(const QByteArray& albumData) {
  const QVariant read = PropertyList::read(albumData);
  if (read.typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariantMap library = read.toMap();
  const QVariant master = library.value(QStringLiteral("Master Image List"));
  const QVariant albums = library.value(QStringLiteral("List of Albums"));
  if (master.typeId() != QMetaType::QVariantMap || albums.typeId() != QMetaType::QVariantList ||
      !library.contains(QStringLiteral("Application Version")))
    return std::nullopt;
  const QVariantMap images = master.toMap();

  const QString imagePathKey = QStringLiteral("ImagePath");
  const QString thumbPathKey = QStringLiteral("ThumbPath");
  const QString captionKey = QStringLiteral("Caption");
  // The record of each photo id, made once: albums name the same photos again and again (a
  // library's "all photos" album names each of them), and the copies in the albums share it.
  QHash<QString, std::optional<QVariantMap>> records;
  // The reference points into the hash and holds only until the next insertion, so the caller
  // copies the record before it asks for another id. A rejected id is stored too, as an empty
  // optional, and is not examined again.
  const auto recordOf = [&](const QString& id) -> const std::optional<QVariantMap>& {
    auto known = records.constFind(id);
    if (known != records.constEnd()) return *known;
    std::optional<QVariantMap> record;
    const QVariant found = images.value(id);
    if (found.typeId() == QMetaType::QVariantMap) {
      const QVariantMap photo = found.toMap();
      const QVariant mediaType = photo.value(QStringLiteral("MediaType"));
      const QVariant imagePath = photo.value(imagePathKey);
      const QVariant thumbPath = photo.value(thumbPathKey);
      const QVariant caption = photo.value(captionKey);
      // A missing "MediaType" is an invalid QVariant and passes; the three strings must be present
      // with the string type, though they may be empty.
      if ((!mediaType.isValid() || mediaType.toString() == QLatin1String("Image")) &&
          imagePath.typeId() == QMetaType::QString && thumbPath.typeId() == QMetaType::QString &&
          caption.typeId() == QMetaType::QString)
        record = QVariantMap{{imagePathKey, imagePath}, {thumbPathKey, thumbPath}, {captionKey, caption}};
    }
    return *records.insert(id, std::move(record));
  };
  PhotoLibraryContents contents;
  for (const QVariant& entry : albums.toList()) {
    const QVariantMap album = entry.toMap();
    const QString type = album.value(QStringLiteral("Album Type")).toString();
    if (type == QLatin1String("Book") || type == QLatin1String("Slideshow")) continue;
    const QString name = album.value(QStringLiteral("AlbumName")).toString();
    QList<QVariantMap> photos;
    const QVariantList ids = album.value(QStringLiteral("KeyList")).toList();
    photos.reserve(ids.size());
    for (const QVariant& id : ids)
      if (const std::optional<QVariantMap>& record = recordOf(id.toString())) photos.append(*record);
    // Room was reserved for every listed id; this gives back what rejected ids left unused.
    photos.squeeze();
    contents.libraries.append(name);
    contents.libraryData.insert(name, photos);
  }
  return contents;
}

// What the reading thread shares with its reader: the receiver, cleared when the reader goes,
// and the result, handed over under the same lock.
struct iPhotoLibraryParser::Link {
  std::mutex mutex;
  iPhotoLibraryParser* receiver = nullptr;
  std::optional<PhotoLibraryContents> result;
};

iPhotoLibraryParser& iPhotoLibraryParser::sharedParser() {
  // Made with new and not deleted, so no destructor runs for it when the program's static objects
  // are torn down.
  static iPhotoLibraryParser* parser = new iPhotoLibraryParser(SandboxHelper::pathToRealHomeFolder());
  return *parser;
}

iPhotoLibraryParser::iPhotoLibraryParser(const QString& homeFolder, QObject* parent)
    : QObject(parent), link_(std::make_shared<Link>()) {
  // Set before the thread starts, so this write needs no lock.
  link_->receiver = this;
  // The thread holds its own shared pointer to the Link, so the mutex stays valid when the reader
  // is destroyed during the read.
  std::thread([link = link_, homeFolder] {
    std::optional<PhotoLibraryContents> contents = readPhotoLibrary(homeFolder);
    // Held until the call is posted: the destructor waits for the same lock, so the receiver
    // cannot go between the check and invokeMethod.
    const std::lock_guard lock(link->mutex);
    if (!link->receiver) return;
    link->result = std::move(contents);
    // Queued: the reader, if it still exists then, takes the result on its own (main) thread.
    // A reader destroyed before the call runs drops it with its posted events.
    iPhotoLibraryParser* receiver = link->receiver;
    QMetaObject::invokeMethod(receiver, handedOff([receiver] {
                                std::optional<PhotoLibraryContents> result;
                                {
                                  const std::lock_guard lock(receiver->link_->mutex);
                                  result = std::move(receiver->link_->result);
                                }
                                // Called after the lock is released, so that slots of
                                // doneLoadingLibrary never run under a mutex that the destructor
                                // also takes.
                                receiver->finish(std::move(result));
                              }),
                              Qt::QueuedConnection);
  }).detach();
}

iPhotoLibraryParser::~iPhotoLibraryParser() {
  const std::lock_guard lock(link_->mutex);
  link_->receiver = nullptr;
}

void iPhotoLibraryParser::finish(std::optional<PhotoLibraryContents> contents) {
  if (contents) contents_ = std::move(*contents);
  // Set before the signal, since the source outline lists the library's albums only once
  // finished() is true.
  finished_ = true;
  emit doneLoadingLibrary();
}

}  // namespace tvx
