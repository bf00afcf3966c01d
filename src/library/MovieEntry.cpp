/*
 * Holds the details of one recording and moves them between its fields, change notices and the
 * keyed archive. Path and shown name are kept in step: setting either one updates the other, and
 * decoding derives the name from the path. The thumbnail lives as TIFF bytes with a decoded image
 * beside them; the bytes are what gets copied and archived. A stamp of file size and modification
 * time tells whether the details still belong to the file on disk.
 */
#include "library/MovieEntry.h"

#include <QBuffer>
#include <QCollator>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QTimeZone>
#include <cmath>

#include "platform/foundation/KeyedArchiver.h"

namespace tvx {

using E = MovieEntry;

TVX_DEFINE_CLASS(MovieEntry) {
  b.property("path", &E::path, &E::setPath)
      .property("displayName", &E::displayName, &E::setDisplayName)
      .property("creationDate", &E::creationDate, &E::setCreationDate)
      .property("numberVideoTracks", &E::numberVideoTracks, &E::setNumberVideoTracks)
      .property("numberAudioTracks", &E::numberAudioTracks, &E::setNumberAudioTracks)
      .property("dimensions", &E::dimensions, &E::setDimensions)
      .property("duration", &E::duration, &E::setDuration)
      .property("infoLoaded", &E::infoLoaded, &E::setInfoLoaded)
      .property("isBroken", &E::isBroken, &E::setIsBroken)
      .alias("name", "displayName")
      .alias("fileCreationDate", "creationDate");
}

namespace {

// A path without a slash is returned whole, and one that ends in a slash gives an empty name.
QString lastComponent(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.mid(slash + 1);
}

// A date stored under `key`, or null; anything else there ends the decoding with an error.
QDateTime decodeDate(KeyedUnarchiver& coder, const QString& key) {
  const QVariant v = coder.decodeObjectForKey(key);
  if (!v.isValid()) return {};
  // The type has to match exactly, because QVariant::toDateTime would also convert a string and so
  // hide the mismatch.
  if (v.metaType() != QMetaType::fromType<QDateTime>()) {
    coder.failWithError(QStringLiteral("a movie entry's \"%1\" is not a date").arg(key));
    return {};
  }
  return v.toDateTime();
}

// An image may have an alpha channel and still be fully opaque, so the pixels themselves are
// checked. Converting to ARGB32 first makes it valid to read each scan line as QRgb values,
// whatever the source format.
bool isOpaque(const QImage& image) {
  if (!image.hasAlphaChannel()) return true;
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x)
      if (qAlpha(line[x]) != 255) return false;
  }
  return true;
}

// Two invalid dates do not count as equal, so an entry without a recorded modification time never
// matches a file.
bool sameTime(const QDateTime& a, const QDateTime& b) {
  // The archive keeps dates as double seconds, which may round away a millisecond.
  return a.isValid() && b.isValid() && std::llabs(a.toMSecsSinceEpoch() - b.toMSecsSinceEpoch()) <= 1;
}

}  // namespace

int compareLocalizedCaseInsensitive(const QString& a, const QString& b) {
  // One collator per thread spares building one for each comparison of a sort, and none is shared
  // between threads. It takes its locale when a thread first compares, so a later change of the
  // default locale does not reach it.
  thread_local QCollator collator = [] {
    QCollator c;
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  return collator.compare(a, b);
}

void MovieEntry::initWithPath(const QString& path) {
  Object::init();
  path_ = path;
  displayName_ = lastComponent(path);
}

Ref<MovieEntry> MovieEntry::copy() const {
  auto entry = alloc<MovieEntry>();
  entry->initWithPath(path_);
  return entry;
}

// The decoded image is not carried over; the copy decodes its own from the bytes when first asked.
// A field added to the class needs a line here, and one in both coder methods if it is to be
// archived.
Ref<MovieEntry> MovieEntry::fullCopy() const {
  auto entry = alloc<MovieEntry>();
  entry->initWithPath(path_);
  entry->displayName_ = displayName_;
  entry->fileCreationDate_ = fileCreationDate_;
  entry->previewImageData_ = previewImageData_;
  entry->numberVideoTracks_ = numberVideoTracks_;
  entry->numberAudioTracks_ = numberAudioTracks_;
  entry->dimensions_ = dimensions_;
  entry->duration_ = duration_;
  entry->infoLoaded_ = infoLoaded_;
  entry->isBroken_ = isBroken_;
  entry->fileSize_ = fileSize_;
  entry->fileModificationDate_ = fileModificationDate_;
  return entry;
}

void MovieEntry::setPath(const QString& path) {
  // One assignment changes both values, so both keys are announced, before and after the fields
  // change.
  willChangeValuesForKeys({QStringLiteral("path"), QStringLiteral("displayName")});
  path_ = path;
  displayName_ = lastComponent(path);
  didChangeValuesForKeys({QStringLiteral("path"), QStringLiteral("displayName")});
}

void MovieEntry::setDisplayName(const QString& name) {
  // With the path "/Movies/a.mov", the name "b.mov" gives "/Movies/b.mov". Only the fields change
  // here; the file on disk is not renamed.
  const qsizetype slash = path_.lastIndexOf(QLatin1Char('/'));
  willChangeValuesForKeys({QStringLiteral("path"), QStringLiteral("displayName")});
  displayName_ = name;
  path_ = slash < 0 ? name : path_.left(slash + 1) + name;
  didChangeValuesForKeys({QStringLiteral("path"), QStringLiteral("displayName")});
}

QImage MovieEntry::previewImage() const {
  if (!previewImageDecoded_) {
    // Set before decoding, so bytes that cannot be read are tried once and not on each call.
    previewImageDecoded_ = true;
    QBuffer buffer;
    buffer.setData(previewImageData_);
    QImageReader reader(&buffer, "tiff");
    previewImage_ = previewImageData_.isEmpty() ? QImage() : reader.read();
    if (!previewImage_.isNull()) previewImage_.setDevicePixelRatio(kThumbnailPixelRatio);
  }
  return previewImage_;
}

void MovieEntry::setPreviewImage(const QImage& image) {
  willChangeValueForKey(QStringLiteral("previewImage"));
  previewImageData_.clear();
  if (!image.isNull()) {
    QBuffer buffer(&previewImageData_);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    // LZW, and three channels for an opaque picture (every video frame): the cache holds
    // one thumbnail per recording and is read whole at launch.
    writer.setCompression(1);
    if (!writer.write(isOpaque(image) ? image.convertToFormat(QImage::Format_RGB888) : image)) previewImageData_.clear();
  }
  // Follows the bytes, not the argument: if writing the TIFF failed, the image is dropped too, and
  // previewImage() and hasPreviewImage() agree.
  previewImage_ = previewImageData_.isEmpty() ? QImage() : image;
  previewImageDecoded_ = true;
  didChangeValueForKey(QStringLiteral("previewImage"));
}

void MovieEntry::setDimensions(QSizeF size) {
  setAndNotify(dimensions_, size, QStringLiteral("dimensions"));
}

// Sends no change notice, unlike the property setters.
void MovieEntry::setFileStamp(qint64 size, const QDateTime& modified) {
  fileSize_ = size;
  fileModificationDate_ = modified;
}

// Size and time are compared, not content. The time is allowed to differ by a millisecond, as
// sameTime explains; the size has to be equal.
bool MovieEntry::matchesFileOnDisk() const {
  const QFileInfo info(path_);
  return info.exists() && info.isFile() && info.size() == fileSize_ &&
         sameTime(info.lastModified().toUTC(), fileModificationDate_);
}

QString MovieEntry::durationString() const {
  // Converting NaN or infinity to an integer is undefined in C++, so those count as 0. Fractions
  // are cut off: 3725.9 seconds becomes 3725 and prints as 01:02:05.
  const qint64 whole = std::isfinite(duration_) ? qint64(duration_) : 0;
  const qint64 hours = whole / 3600, minutes = (whole % 3600) / 60, seconds = whole % 60;
  return QString::asprintf("Duration: %02lld:%02lld:%02lld", hours, minutes, seconds);
}

int MovieEntry::compare(const MovieEntry& other) const {
  return compareLocalizedCaseInsensitive(displayName_, other.displayName_);
}

void MovieEntry::encodeWithCoder(KeyedArchiver& coder) const {
  Object::encodeWithCoder(coder);
  coder.encodeObject(QVariant(path_), QStringLiteral("path"));
  coder.encodeObject(QVariant(displayName_), QStringLiteral("displayName"));
  coder.encodeBool(isBroken_, QStringLiteral("isBroken"));
  coder.encodeBool(infoLoaded_, QStringLiteral("infoLoaded"));
  // initWithCoder tests the same condition before it reads these keys, so the two have to stay
  // alike.
  if (infoLoaded_ && !isBroken_) {
    coder.encodeInt32(numberVideoTracks_, QStringLiteral("numberVideoTracks"));
    coder.encodeInt32(numberAudioTracks_, QStringLiteral("numberAudioTracks"));
    // The coder is given this key even without a date, whereas the thumbnail's key is left out
    // when there are no bytes.
    coder.encodeObject(fileCreationDate_.isValid() ? QVariant(fileCreationDate_) : QVariant(),
                       QStringLiteral("fileCreationDate"));
    if (!previewImageData_.isEmpty()) coder.encodeObject(QVariant(previewImageData_), QStringLiteral("previewImage"));
    coder.encodeString(stringFromSize(dimensions_), QStringLiteral("size"));
    coder.encodeDouble(duration_, QStringLiteral("duration"));
  }
  coder.encodeInt64(fileSize_, QStringLiteral("fileSize"));
  if (fileModificationDate_.isValid())
    coder.encodeObject(QVariant(fileModificationDate_), QStringLiteral("fileModificationDate"));
}

// Fills the fields directly, without change notices. Archived values are not taken on trust: a
// wrong type for a date or the thumbnail fails the decoding, while odd numbers are replaced by
// harmless defaults.
bool MovieEntry::initWithCoder(KeyedUnarchiver& coder) {
  if (!Object::initWithCoder(coder)) return false;
  path_ = coder.decodeStringForKey(QStringLiteral("path"));
  // The shown name is the path's last component; a cache that says otherwise is not believed,
  // since a rename joins the name to the path's folder.
  displayName_ = lastComponent(path_);
  // Both flags have to be read before the details, since they decide whether the details are read
  // at all.
  isBroken_ = coder.decodeBoolForKey(QStringLiteral("isBroken"));
  infoLoaded_ = coder.decodeBoolForKey(QStringLiteral("infoLoaded"));
  if (infoLoaded_ && !isBroken_) {
    // A negative count becomes 0.
    numberVideoTracks_ = std::max<qint32>(0, coder.decodeInt32ForKey(QStringLiteral("numberVideoTracks")));
    numberAudioTracks_ = std::max<qint32>(0, coder.decodeInt32ForKey(QStringLiteral("numberAudioTracks")));
    fileCreationDate_ = decodeDate(coder, QStringLiteral("fileCreationDate"));
    const QVariant image = coder.decodeObjectForKey(QStringLiteral("previewImage"));
    if (image.isValid() && image.metaType() != QMetaType::fromType<QByteArray>()) {
      coder.failWithError(QStringLiteral("a movie entry's \"previewImage\" is not data"));
      return false;
    }
    // Only the bytes are taken here; decoding the picture waits for the first previewImage() call,
    // which keeps loading a long list cheap.
    previewImageData_ = image.toByteArray();
    QSizeF size(0, 0);
    const QString sizeText = coder.decodeStringForKey(QStringLiteral("size"));
    // A size that is missing, malformed, negative or not finite leaves the dimensions unchanged,
    // at 0 x 0 for a new entry, and does not fail the decoding.
    if (!sizeText.isEmpty() && sizeFromString(sizeText, &size) && std::isfinite(size.width()) &&
        std::isfinite(size.height()) && size.width() >= 0 && size.height() >= 0)
      dimensions_ = QSizeF(float(size.width()), float(size.height()));
    const double d = coder.decodeDoubleForKey(QStringLiteral("duration"));
    // NaN, infinity and negative values become 0, for which hasDuration() is false.
    duration_ = std::isfinite(d) && d > 0 ? d : 0;
  }
  fileSize_ = coder.decodeInt64ForKey(QStringLiteral("fileSize"));
  fileModificationDate_ = decodeDate(coder, QStringLiteral("fileModificationDate"));
  // decodeDate returns a null date on a wrong type and leaves the error with the coder, so this
  // check is what turns it into a failed decode.
  return !coder.hasError();
}

}  // namespace tvx
