#include "editor/library/core/iPhotoLibraryParser.h"

#include <QDir>
#include <mutex>
#include <thread>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SandboxHelper.h"

namespace tvx {

namespace {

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
  if (root.typeId() != QMetaType::QString || root.toString().isEmpty()) return std::nullopt;

  const QString albumData = QDir(expandTilde(root.toString(), homeFolder)).filePath(QStringLiteral("AlbumData.xml"));
  const QVariant read = PropertyList::readFile(albumData);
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
  PhotoLibraryContents contents;
  for (const QVariant& entry : albums.toList()) {
    const QVariantMap album = entry.toMap();
    const QString type = album.value(QStringLiteral("Album Type")).toString();
    if (type == QLatin1String("Book") || type == QLatin1String("Slideshow")) continue;
    const QString name = album.value(QStringLiteral("AlbumName")).toString();
    QList<QVariantMap> photos;
    for (const QVariant& id : album.value(QStringLiteral("KeyList")).toList()) {
      const QVariant found = images.value(id.toString());
      if (found.typeId() != QMetaType::QVariantMap) continue;
      const QVariantMap photo = found.toMap();
      const QVariant mediaType = photo.value(QStringLiteral("MediaType"));
      if (mediaType.isValid() && mediaType.toString() != QLatin1String("Image")) continue;
      const QVariant imagePath = photo.value(imagePathKey);
      const QVariant thumbPath = photo.value(thumbPathKey);
      const QVariant caption = photo.value(captionKey);
      if (imagePath.typeId() != QMetaType::QString || thumbPath.typeId() != QMetaType::QString ||
          caption.typeId() != QMetaType::QString)
        continue;
      photos.append({{imagePathKey, imagePath}, {thumbPathKey, thumbPath}, {captionKey, caption}});
    }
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
  static iPhotoLibraryParser* parser = new iPhotoLibraryParser(SandboxHelper::pathToRealHomeFolder());
  return *parser;
}

iPhotoLibraryParser::iPhotoLibraryParser(const QString& homeFolder, QObject* parent)
    : QObject(parent), link_(std::make_shared<Link>()) {
  link_->receiver = this;
  std::thread([link = link_, homeFolder] {
    std::optional<PhotoLibraryContents> contents = readPhotoLibrary(homeFolder);
    const std::lock_guard lock(link->mutex);
    if (!link->receiver) return;
    link->result = std::move(contents);
    // Queued: the reader, if it still exists then, takes the result on its own (main) thread.
    // A reader destroyed before the call runs drops it with its posted events.
    iPhotoLibraryParser* receiver = link->receiver;
    QMetaObject::invokeMethod(
        receiver,
        [receiver] {
          std::optional<PhotoLibraryContents> result;
          {
            const std::lock_guard lock(receiver->link_->mutex);
            result = std::move(receiver->link_->result);
          }
          receiver->finish(std::move(result));
        },
        Qt::QueuedConnection);
  }).detach();
}

iPhotoLibraryParser::~iPhotoLibraryParser() {
  const std::lock_guard lock(link_->mutex);
  link_->receiver = nullptr;
}

void iPhotoLibraryParser::finish(std::optional<PhotoLibraryContents> contents) {
  if (contents) contents_ = std::move(*contents);
  finished_ = true;
  emit doneLoadingLibrary();
}

}  // namespace tvx
