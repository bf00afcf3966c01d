#include "clips/TrackMetadata.h"

#include <cstring>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/movie/MacRoman.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"

namespace tvx {

std::shared_ptr<MetadataContainer> MetadataContainer::copyFromTrack(const MovieTrack* track) {
  if (!track) return nullptr;
  std::shared_ptr<MetadataContainer> c(new MetadataContainer);
  c->items_ = track->metadataItems();
  return c;
}

std::shared_ptr<MetadataContainer> MetadataContainer::copyFromTrack(MovieTrackWriter* track) {
  if (!track) return nullptr;
  std::shared_ptr<MetadataContainer> c(new MetadataContainer);
  c->writer_ = track;
  c->items_ = track->metadataItems();
  return c;
}

size_t MetadataContainer::itemCount() const { return items_.size(); }

const MetadataItem* MetadataContainer::item(Item item) const {
  if (item == 0 || item > items_.size()) return nullptr;
  return &items_[item - 1];
}

bool MetadataContainer::nextItem(Item after, Item* next) const {
  for (Item i = after + 1; i <= items_.size(); ++i) {
    if (items_[i - 1].keyNamespace == fourCC("mdta")) {
      *next = i;
      return true;
    }
  }
  return false;
}

int MetadataContainer::addItem(const MetadataItem& item) {
  if (!writer_) return kMetadataParameterError;
  writer_->addMetadataItem(item);
  items_.push_back(item);
  return kMetadataNoError;
}

int writeDataToContainer(MetadataContainer* container, const QVariant& object, const QString& key) {
  if (!container) return kMetadataParameterError;
  QString error;
  QByteArray archive = archivedDataWithRootObject(object, &error);
  if (archive.isEmpty()) return kMetadataArchiveFailed;
  MetadataItem item;
  item.key = key.toUtf8();
  item.keyNamespace = fourCC("mdta");
  item.dataType = 0;
  item.locale = 0;
  item.value = archive;
  int status = container->addItem(item);
  if (status != kMetadataNoError) logLine(QStringLiteral("Error writing Track metadata: %1").arg(status));
  return status;
}

int writePropertyListToTrack(MovieTrackWriter* track, const QVariant& object, const QString& key) {
  std::shared_ptr<MetadataContainer> container = MetadataContainer::copyFromTrack(track);
  if (!container) return kMetadataParameterError;
  return writeDataToContainer(container.get(), object, key);
}

QString LocalMetaDataGetItemKey(const MetadataContainer* container, MetadataContainer::Item item) {
  if (!container || item == 0) return QString();
  const MetadataItem* m = container->item(item);
  // Keys of the 'mdta' format are byte strings; other formats key by four-character codes.
  if (!m || m->keyNamespace != fourCC("mdta")) return QString();
  QByteArray key = m->key;
  if (qsizetype zero = key.indexOf('\0'); zero >= 0) key.truncate(zero);
  return QString::fromUtf8(key);
}

namespace {

// The value's bytes padded with zeros to at least `n`, so that a value shorter than its type
// reads as zeros instead of past its end.
QByteArray padded(const QByteArray& value, qsizetype n) {
  QByteArray b = value;
  if (b.size() < n) b.append(n - b.size(), '\0');
  return b;
}

uint64_t bigEndian(const QByteArray& b, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | uint8_t(b[i]);
  return v;
}

}  // namespace

QVariant LocalMetaDataGetItemValue(const MetadataContainer* container, MetadataContainer::Item item,
                                   uint32_t* dataType) {
  if (!container || item == 0) return {};
  const MetadataItem* m = container->item(item);
  if (!m) return {};
  const QByteArray& v = m->value;
  QVariant answer;
  switch (m->dataType) {
    case 0:   // raw bytes
    case 13:  // JPEG
    case 14:  // PNG
    case 27:  // BMP
      answer = v;
      break;
    case 1: {  // UTF-8
      QByteArray t = v;
      if (qsizetype zero = t.indexOf('\0'); zero >= 0) t.truncate(zero);
      answer = QString::fromUtf8(t);
      break;
    }
    case 2: {  // UTF-16 big-endian over the value's size
      QString s;
      for (qsizetype i = 0; i + 1 < v.size(); i += 2) s.append(QChar(char16_t((uint8_t(v[i]) << 8) | uint8_t(v[i + 1]))));
      answer = s;
      break;
    }
    case 3: {  // Mac-encoded text
      QByteArray t = v;
      if (qsizetype zero = t.indexOf('\0'); zero >= 0) t.truncate(zero);
      answer = decodeMacRoman(t);
      break;
    }
    case 21:  // signed integer
      if (v.size() == 2)
        answer = int(int16_t(bigEndian(v, 2)));
      else if (v.size() == 4)
        answer = int(int32_t(bigEndian(v, 4)));
      break;
    case 22:  // unsigned integer
      if (v.size() == 2)
        answer = uint(uint16_t(bigEndian(v, 2)));
      else if (v.size() == 4)
        answer = uint(uint32_t(bigEndian(v, 4)));
      break;
    case 23: {  // 32-bit float
      uint32_t bits = uint32_t(bigEndian(padded(v, 4), 4));
      float f;
      std::memcpy(&f, &bits, 4);
      answer = f;
      break;
    }
    case 24: {  // 64-bit float
      uint64_t bits = bigEndian(padded(v, 8), 8);
      double d;
      std::memcpy(&d, &bits, 8);
      answer = d;
      break;
    }
    default:
      logLine(QStringLiteral("(unable to read value for type: %1, storing as binary)").arg(m->dataType));
      answer = v;
      break;
  }
  if (answer.isValid() && dataType) *dataType = m->dataType;
  return answer;
}

QVariant propertyListFromTrack(const MovieTrack* track, const QString& key) {
  std::shared_ptr<MetadataContainer> container = MetadataContainer::copyFromTrack(track);
  if (!container) return {};
  MetadataContainer::Item item = 0, found = 0;
  while (container->nextItem(item, &item)) {
    QString k = LocalMetaDataGetItemKey(container.get(), item);
    QVariant value = LocalMetaDataGetItemValue(container.get(), item);
    if (k.isNull() || !value.isValid()) continue;
    if (k == key) {
      found = item;
      break;
    }
  }
  if (found == 0) return {};
  QVariant value = LocalMetaDataGetItemValue(container.get(), found);
  if (value.typeId() != QMetaType::QByteArray) return {};
  QString error;
  return unarchiveObjectWithData(value.toByteArray(), {}, &error);
}

std::optional<QByteArray> mergeArchivedListParts(const QByteArray& key, const std::vector<QByteArray>& parts) {
  QVariantList all;
  bool any = false;
  for (const QByteArray& part : parts) {
    QString error;
    const QVariant list = unarchiveObjectWithData(part, {}, &error);
    if (list.metaType() != QMetaType::fromType<QVariantList>()) {
      logLine(QStringLiteral("A part of the list %1 cannot be read: %2").arg(QString::fromUtf8(key), error));
      continue;
    }
    all += list.toList();
    any = true;
  }
  if (!any) return std::nullopt;
  QString error;
  const QByteArray archive = archivedDataWithRootObject(QVariant(all), &error);
  if (archive.isEmpty()) return std::nullopt;
  return archive;
}

QString trackName(const MovieTrack* track) { return track ? track->name() : QString(); }

QString trackName(const MovieTrackWriter* track) {
  if (!track) return QString();
  for (const UserDataItem& item : track->userData()) {
    if (item.type != fourCC("name")) continue;
    if (item.data.isEmpty()) return QString();
    return decodeNameBytes(item.data.left(255));
  }
  return QString();
}

void trackSetName(MovieTrackWriter* track, const QString& name) {
  if (track) track->setName(name);
}

}  // namespace tvx
