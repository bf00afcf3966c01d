// libFuzzer target: record requests as they arrive over the bus (a{sv} of plain values) fed to
// the recorder's decoder, which must answer every one with a request or an error naming a key.
//
// The input is a program: starting from a request that decodes, each step picks a key (one of
// the request's, a hot-key entry or part, a sound device's, or a stray one) and removes it or
// sets a value of a chosen type (booleans, 32-bit and 64-bit integers, doubles with NaN and
// infinities, strings, data, lists of doubles, dictionaries, lists of dictionaries, other
// lists), nested up to three levels.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "frontend/hotkeys/RecordRequest.h"

namespace {

namespace K = tvx::RecordRequestKey;

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  int32_t int32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | byte();
    return int32_t(v);
  }
  QByteArray bytes(size_t most) {
    const size_t n = std::min<size_t>(byte() % (most + 1), size_ - std::min(at_, size_));
    QByteArray out(reinterpret_cast<const char*>(data_ + at_), qsizetype(n));
    at_ += n;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

QVariantMap validRequest() {
  const QVariantMap pause{{"keyCode", qint32(35)}, {"modifiers", qint32(6144)}};
  return {
      {K::recordMouse, true}, {K::recordISight, false}, {K::flipHorizontally, false}, {K::flipVertically, false},
      {K::showRecordArea, true}, {K::iSightSize, QVariant::fromValue(QList<double>{128, 96})},
      {K::iSightPosition, QVariant::fromValue(QList<double>{5, 5})}, {K::iSightAlpha, 1.0},
      {K::recordNormalKeys, true}, {K::recordMetaKeys, true}, {K::hideDesktop, false}, {K::hideDesktopIcons, false},
      {K::suppressScreensaver, true}, {K::recordRect, QVariant::fromValue(QList<double>{0, 0, 640, 480})},
      {K::frameRate, qint32(30)}, {K::recordScreenIndex, qint32(0)}, {K::recordMode, qint32(0)},
      {K::recordTimeout, 0.0}, {K::path, QStringLiteral("/home/u/Videos/Tavolux/a.mov")},
      {K::mouseVisualization, QByteArray("bplist00")}, {K::desktopFillColor, QByteArray()},
      {K::windowNumber, qint32(0)}, {K::audioDevices, QVariant::fromValue(QList<QVariantMap>{})},
      {K::hotkeys, QVariantMap{{"pause", pause}, {"stop", pause}, {"lockMouse", pause}, {"chapterMark", pause}}},
  };
}

const QStringList& keyNames() {
  static const QStringList names = [] {
    QStringList n = validRequest().keys();
    n << K::cameraDeviceUniqueID << "pause" << "stop" << "lockMouse" << "chapterMark" << "keyCode" << "modifiers"
      << "deviceUID" << "name" << "enableCapturing" << "sgUID" << "subDevices" << "streamFormat" << "" << "x";
    return n;
  }();
  return names;
}

QVariant value(Bytes& in, int depth);

QVariantMap dictionary(Bytes& in, int depth) {
  QVariantMap m;
  const int n = in.byte() % 5;
  for (int i = 0; i < n; ++i) m.insert(keyNames().at(in.byte() % keyNames().size()), value(in, depth + 1));
  return m;
}

QVariant value(Bytes& in, int depth) {
  static const double specials[] = {0.0, -0.0, 1e300, std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                    std::numeric_limits<double>::denorm_min(), 3e38, 4e38};
  const int kind = in.byte() % (depth < 3 ? 11 : 8);
  switch (kind) {
    case 0: return bool(in.byte() & 1);
    case 1: return qint32(in.int32());
    case 2: return qint64(in.int32()) << 20;
    case 3: return specials[in.byte() % std::size(specials)];
    case 4: return double(in.int32()) / 16.0;
    case 5: return QString::fromUtf8(in.bytes(64));
    case 6: return in.bytes(64);
    case 7: {
      QList<double> list;
      const int n = in.byte() % 6;
      for (int i = 0; i < n; ++i) list << (in.byte() & 1 ? specials[in.byte() % std::size(specials)] : double(in.int32()));
      return QVariant::fromValue(list);
    }
    case 8: return dictionary(in, depth);
    case 9: {
      QList<QVariantMap> list;
      const int n = in.byte() % 3;
      for (int i = 0; i < n; ++i) list << dictionary(in, depth);
      return QVariant::fromValue(list);
    }
    default: {
      QVariantList list;
      const int n = in.byte() % 3;
      for (int i = 0; i < n; ++i) list << value(in, depth + 1);
      return list;
    }
  }
}

// Sets or removes `key` of `m`.
void change(QVariantMap& m, const QString& key, Bytes& in) {
  if (in.byte() % 4 == 0)
    m.remove(key);
  else
    m.insert(key, value(in, 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  QVariantMap request = validRequest();
  for (int step = 0; step < 16 && !in.empty(); ++step) {
    const uint8_t where = in.byte();
    if (where % 3 == 0) {
      // Inside one hot-key entry.
      QVariantMap keys = request.value(K::hotkeys).toMap();
      const QString entry = keyNames().at(in.byte() % keyNames().size());
      QVariantMap e = keys.value(entry).toMap();
      change(e, in.byte() & 1 ? QStringLiteral("keyCode") : QStringLiteral("modifiers"), in);
      keys.insert(entry, e);
      request.insert(K::hotkeys, keys);
    } else if (where % 3 == 1) {
      // One more sound device.
      QList<QVariantMap> devices = request.value(K::audioDevices).value<QList<QVariantMap>>();
      devices << dictionary(in, 1);
      request.insert(K::audioDevices, QVariant::fromValue(devices));
    } else {
      change(request, keyNames().at(in.byte() % keyNames().size()), in);
    }
  }
  QString error;
  const std::optional<tvx::RecordRequest> decoded = tvx::decodeRecordRequest(request, &error);
  // Every refusal names what is at fault.
  if (!decoded && error.isEmpty()) __builtin_trap();
  return 0;
}
