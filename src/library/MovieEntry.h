#pragma once
// One recording of the movie library: the movie file's path and shown name, and the details the
// library's loader finds in the file (creation date, duration, picture size, track counts,
// thumbnail), with two flags: whether the details were looked for and whether the file could be
// opened as a movie at all. Entries are what the library cache stores and what the library
// views show row by row.
//
// Archive keys, in this order: "path", "displayName", "isBroken", "infoLoaded" (always); then,
// only for a loaded entry that is not broken, "numberVideoTracks", "numberAudioTracks" (32-bit
// integers), "fileCreationDate" (date), "previewImage" (the thumbnail's TIFF data, absent
// without a thumbnail), "size" (the dimensions as "{w, h}") and "duration" (double); last,
// always, "fileSize" (64-bit integer) and "fileModificationDate" (date, absent when unknown):
// the size and modification time of the file when its details were read, so that a cached
// entry of a file that was replaced since is known to be stale.
//
// The thumbnail is kept as its TIFF data and decoded on first use; decoded thumbnails have the
// device pixel ratio kThumbnailPixelRatio, so a 240 × 135 picture is a 120 × 67.5 thumbnail.
//
// Entries are not thread-safe: the library fills them on the main thread.

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include "platform/foundation/Object.h"

namespace tvx {

class MovieEntry : public Object {
  TVX_OBJECT(MovieEntry, Object)
 public:
  static constexpr qreal kThumbnailPixelRatio = 2;

  // Path set, name = its last component, no details, both flags NO.
  void initWithPath(const QString& path);
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool initWithCoder(KeyedUnarchiver& coder) override;
  // A new unloaded entry of the same path: name and path only.
  Ref<MovieEntry> copy() const;
  // A new entry with every field of this one (what the cache stores of it).
  Ref<MovieEntry> fullCopy() const;

  QString path() const { return path_; }
  // Also sets the display name to the new path's last component.
  void setPath(const QString& path);
  QString displayName() const { return displayName_; }
  QString name() const { return displayName_; }
  // Also points the path at the old path's folder joined with the new name.
  void setDisplayName(const QString& name);

  QDateTime creationDate() const { return fileCreationDate_; }
  void setCreationDate(const QDateTime& date) { setAndNotify(fileCreationDate_, date, QStringLiteral("creationDate")); }
  // The thumbnail, decoded from its stored data on first use; null without one.
  QImage previewImage() const;
  // Stores the thumbnail and its TIFF data; a null image removes it.
  void setPreviewImage(const QImage& image);
  bool hasPreviewImage() const { return !previewImageData_.isEmpty(); }
  QByteArray previewImageData() const { return previewImageData_; }

  qint32 numberVideoTracks() const { return numberVideoTracks_; }
  void setNumberVideoTracks(qint32 n) { setAndNotify(numberVideoTracks_, n, QStringLiteral("numberVideoTracks")); }
  qint32 numberAudioTracks() const { return numberAudioTracks_; }
  void setNumberAudioTracks(qint32 n) { setAndNotify(numberAudioTracks_, n, QStringLiteral("numberAudioTracks")); }
  QSizeF dimensions() const { return dimensions_; }
  void setDimensions(QSizeF size);
  double duration() const { return duration_; }
  void setDuration(double seconds) { setAndNotify(duration_, seconds, QStringLiteral("duration")); }
  bool infoLoaded() const { return infoLoaded_; }
  void setInfoLoaded(bool on) { setAndNotify(infoLoaded_, on, QStringLiteral("infoLoaded")); }
  bool isBroken() const { return isBroken_; }
  void setIsBroken(bool on) { setAndNotify(isBroken_, on, QStringLiteral("isBroken")); }

  // The file's size and modification time when its details were read.
  qint64 fileSize() const { return fileSize_; }
  QDateTime fileModificationDate() const { return fileModificationDate_; }
  void setFileStamp(qint64 size, const QDateTime& modified);
  // Whether a file is at the path with the recorded size and modification time.
  bool matchesFileOnDisk() const;

  bool hasVideoTracks() const { return numberVideoTracks_ > 0; }
  bool hasAudioTracks() const { return numberAudioTracks_ > 0; }
  bool hasDuration() const { return duration_ > 0; }
  bool hasDimension() const { return dimensions_ != QSizeF(0, 0); }
  // "Duration: hh:mm:ss" of the whole seconds.
  QString durationString() const;
  // Locale-aware, case-insensitive order of the display names.
  int compare(const MovieEntry& other) const;
  // The file URL of the path (what the preview panel shows).
  QUrl previewItemURL() const { return QUrl::fromLocalFile(path_); }

 private:
  QString displayName_;
  QString path_;
  QDateTime fileCreationDate_;
  QByteArray previewImageData_;
  mutable QImage previewImage_;
  mutable bool previewImageDecoded_ = false;
  qint32 numberVideoTracks_ = 0;
  qint32 numberAudioTracks_ = 0;
  QSizeF dimensions_{0, 0};
  double duration_ = 0;
  bool infoLoaded_ = false;
  bool isBroken_ = false;
  qint64 fileSize_ = 0;
  QDateTime fileModificationDate_;
};

// Locale-aware, case-insensitive comparison of two names or paths (negative, 0, positive).
int compareLocalizedCaseInsensitive(const QString& a, const QString& b);

}  // namespace tvx
