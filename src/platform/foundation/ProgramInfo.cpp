/*
 * Keeps one information table for the whole process behind a mutex: the setter replaces it whole,
 * and both readers return copies, so callers hold no reference into it.
 */
#include "platform/foundation/ProgramInfo.h"

#include <QMutex>

namespace tvx {

namespace {
struct Table {
  QMutex mutex;
  QVariantMap info;
};
Table& table() {
  static Table* t = new Table;  // read until the program ends
  return *t;
}
}  // namespace

void setMainInfoDictionary(const QVariantMap& info) {
  QMutexLocker lock(&table().mutex);
  table().info = info;
}

QVariantMap mainInfoDictionary() {
  QMutexLocker lock(&table().mutex);
  return table().info;
}

QVariant objectForInfoDictionaryKey(const QString& key) {
  QMutexLocker lock(&table().mutex);
  return table().info.value(key);
}

}  // namespace tvx
