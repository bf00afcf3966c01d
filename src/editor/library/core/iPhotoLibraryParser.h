#pragma once
// The reader of the user's photo library (the outside photo program's album list), so that the
// objects library can offer its albums as photo sources.
//
// The library is found through the photo program's preferences, the property list
// "Library/Preferences/com.apple.iPhoto.plist" in the user's real home folder (also when the
// program runs sandboxed): its "RootDirectory" (which may begin with "~") is the library folder,
// whose "AlbumData.xml" must hold "Master Image List", "List of Albums" and "Application
// Version". Book and slideshow albums are left out; every other album is listed by its
// "AlbumName" (empty when missing), in list order, even when a name repeats (the later album's
// photos then serve both). A photo is kept when it is no movie ("MediaType" missing or "Image")
// and has "ImagePath", "ThumbPath" and "Caption"; its record holds exactly those three strings.
//
// Threads: reading starts at creation on a thread of its own, which touches only its own new
// containers. The result reaches the main thread by a queued call to the reader, without the
// thread waiting: a reader destroyed meanwhile (its window closed) simply gets no call. There
// the results are set first and then doneLoadingLibrary is emitted, once, also when reading
// failed (the results then stay empty).

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "platform/foundation/PropertyList.h"

namespace tvx {

struct PhotoLibraryContents {
  QStringList libraries;                          // album names, in list order
  QHash<QString, QList<QVariantMap>> libraryData;  // album name → photo records
};

// Reads the library found through the preferences in `homeFolder`; nothing when there is none
// or it cannot be read, or when its album list is larger than kMaximumAlbumDataBytes (which is
// logged). Reading takes time and memory in proportion to the album list: about ten times its
// size at most (bench/reader_bounds).
std::optional<PhotoLibraryContents> readPhotoLibrary(const QString& homeFolder);
inline constexpr qint64 kMaximumAlbumDataBytes = PropertyListLimits().maxBytes;
// The albums of an "AlbumData.xml" file's bytes; nothing when they are not such a list. The
// records of a photo that several albums (or one album several times) name are one shared map.
std::optional<PhotoLibraryContents> readPhotoLibraryData(const QByteArray& albumData);

class iPhotoLibraryParser : public QObject {
  Q_OBJECT
 public:
  // The program's one reader, over the real home folder, made (and started) on first use.
  static iPhotoLibraryParser& sharedParser();
  // Starts reading the library of that home folder at once.
  explicit iPhotoLibraryParser(const QString& homeFolder, QObject* parent = nullptr);
  ~iPhotoLibraryParser() override;

  // Whether reading has ended (doneLoadingLibrary was emitted).
  bool finished() const { return finished_; }
  // The results: empty while reading and after a failed read.
  const QStringList& libraries() const { return contents_.libraries; }
  QList<QVariantMap> photosOfLibrary(const QString& name) const { return contents_.libraryData.value(name); }

 signals:
  void doneLoadingLibrary();

 private:
  struct Link;
  void finish(std::optional<PhotoLibraryContents> contents);

  std::shared_ptr<Link> link_;
  PhotoLibraryContents contents_;
  bool finished_ = false;
};

}  // namespace tvx
