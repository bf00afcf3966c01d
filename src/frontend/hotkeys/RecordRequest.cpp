/*
 * Builds the map that describes a recording from the user defaults and the program's current
 * state, and reads such a map back into a typed structure. The builder settles the mode first,
 * then the rectangle, because the camera picture's size and place are derived from it, and then
 * the time limit and the file path. The decoder insists on the exact value types the builder
 * writes and doesn't convert, so a change to an entry on one side needs the same change on the
 * other.
 */
#include "frontend/hotkeys/RecordRequest.h"

#include <QFileInfo>
#include <QTime>
#include <algorithm>
#include <cmath>

#include "audio/AudioDevice.h"
#include "clips/MouseVisualization.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx {

namespace K = RecordRequestKey;

// The two numberings differ, so a state can't be used as a mode. States outside 1 to 4 have no
// mode, and buildRecordRequest() then stops without filling in a request.
std::optional<qint32> recordModeForState(int tavoluxState) {
  switch (tavoluxState) {
    case 1: return 2;
    case 2: return 0;
    case 3: return 3;
    case 4: return 1;
    default: return std::nullopt;
  }
}

// An index outside the list, such as 2 with two screens, becomes 0. The result is also 0 when
// there are no screens, so a caller must check for that before using it.
qint32 recordScreenIndex(int lastSelectedScreenIndex, qsizetype screenCount) {
  return lastSelectedScreenIndex < 0 || lastSelectedScreenIndex >= screenCount ? 0 : lastSelectedScreenIndex;
}

// Starts from a 4:3 preset and replaces it with a 4:3 box derived from the record rectangle when
// the preset doesn't fit that box. With preset 0 and a 1920 by 1080 rectangle the box is 576 by
// 432, so 128 by 96 stands; with 200 by 150 the box is 80 by 60 and is used instead.
QSizeF cameraSize(const QSizeF& recordSize, qint64 storedSizePreset) {
  const float w = float(recordSize.width()), h = float(recordSize.height());
  float presetW = 320, presetH = 240, f = 1.0f;
  if (storedSizePreset == 0) {
    presetW = 128, presetH = 96, f = 0.4f;
  } else if (storedSizePreset == 1) {
    presetW = 224, presetH = 168, f = 0.7f;
  }
  const float sw = w * f;
  float boxW, boxH;
  if (sw / presetH > 4.0f / 3.0f) {
    boxW = h * f * 4.0f / 3.0f;
    boxH = h * f;
  } else {
    boxW = sw;
    boxH = sw * 0.75f;
  }
  float cw = presetW, ch = presetH;
  // One side too large is enough to take the whole box, so width and height still belong together.
  if (presetW > boxW || presetH > boxH) cw = boxW, ch = boxH;
  // A box taller (or wider) than the record rectangle would cover more than the movie: scale it
  // down to fit, keeping its 4:3.
  if ((cw > w || ch > h) && cw > 0 && ch > 0) {
    // For a 300 by 100 rectangle and the largest preset the box is 300 by 225; the scale is 100 /
    // 225, which gives about 133 by 100. The test above keeps zero sizes out of the division.
    const float s = std::min(w / cw, h / ch);
    cw *= s, ch *= s;
  }
  // A rectangle with a negative side would give a negative size, which becomes 0 here.
  return QSizeF(std::max(cw, 0.0f), std::max(ch, 0.0f));
}

// Each stored value picks one of three places per axis, with a margin of 5 at the ends. X counts
// 0, 1, 2 upwards from the origin, while Y 0 is the far end and values other than 0 and 1 give 5.
// A 320 by 240 picture in 1920 by 1080 with X 2 and Y 0 lands at (1595, 835).
QPointF cameraPosition(const QSizeF& recordSize, const QSizeF& camera, qint64 storedX, qint64 storedY) {
  const float w = float(recordSize.width()), h = float(recordSize.height());
  const float cw = float(camera.width()), ch = float(camera.height());
  float x = 5, y = 5;
  if (storedX == 1) x = (w - cw) * 0.5f;
  else if (storedX == 2) x = w - cw - 5;
  if (storedY == 0) y = h - ch - 5;
  else if (storedY == 1) y = (h - ch) * 0.5f;
  // The margin is given up before the picture leaves the movie.
  x = std::clamp(x, 0.0f, std::max(w - cw, 0.0f));
  // The upper bound is kept at 0 or more because std::clamp needs a range that isn't reversed.
  // With height 242 and a picture 240 high, Y 0 would give -3 and is moved to 0.
  y = std::clamp(y, 0.0f, std::max(h - ch, 0.0f));
  return QPointF(x, y);
}

QString moviePathForDate(const QString& folder, const QDateTime& date,
                         const std::function<bool(const QString&)>& fileExists) {
  // Without a test from the caller the file system itself is asked.
  const auto exists = fileExists ? fileExists : [](const QString& p) { return QFileInfo::exists(p); };
  const QString stem = folder + QLatin1Char('/') + date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
  QString path = stem + QStringLiteral(".mov");
  // The name is only precise to the second, so a taken one gets a number, counting from 2: first
  // the plain name, then " 2", then " 3", until one is free.
  for (int n = 2; exists(path); ++n) path = stem + QStringLiteral(" %1.mov").arg(n);
  return path;
}

namespace {

// Produces the exact list type that the decoder's floats() compares with. Every float fits a
// double exactly, so narrowing it again gives back the same value.
QList<double> geometry(std::initializer_list<float> values) {
  QList<double> list;
  for (float v : values) list.append(double(v));
  return list;
}

QVariantMap hotKeyEntry(const HotKeyCombination& c) {
  return {{QStringLiteral("keyCode"), c.keyCode}, {QStringLiteral("modifiers"), c.modifiers}};
}

// The time of day of a stored date, in seconds, in the local time zone.
double secondsOfDay(const QVariant& value) {
  // The duration is kept as a date whose local time of day is the length: 00:10:30 means 630
  // seconds. Anything but a date counts as 0.
  if (value.typeId() != QMetaType::QDateTime) return 0;
  const QTime t = value.toDateTime().toLocalTime().time();
  return t.hour() * 3600.0 + t.minute() * 60.0 + t.second();
}

}  // namespace

RecordRequestBuild buildRecordRequest(const UserDefaults& d, const RecordRequestInputs& in) {
  RecordRequestBuild out;
  out.recordMode = recordModeForState(in.tavoluxState);
  // Without a mode the result holds no request, path or time limit, so a caller must check
  // recordMode first.
  if (!out.recordMode) return out;
  const qint32 mode = *out.recordMode;
  auto flag = [&d](const char* key) { return d.boolForKey(QString::fromLatin1(key)); };

  // Rectangle rule.
  const qint32 screenIndex = recordScreenIndex(in.lastSelectedScreenIndex, in.screens.size());
  // The index is valid only when the list has entries, hence the null pointer for an empty one.
  const Screen* screen = in.screens.isEmpty() ? nullptr : &in.screens[screenIndex];
  QRectF rect;
  if (mode == 0) {
    rect = screen ? screen->frame : QRectF();
  } else {
    rect = in.captureRect;
    // The capture rectangle is relative to its screen, so on a screen other than the main one that
    // screen's origin is added: (100, 50) with an origin of (1920, 0) becomes (2020, 50).
    if (screen && !screen->isMain) rect.translate(screen->frame.topLeft());
  }
  const float rx = float(rect.x()), ry = float(rect.y()), rw = float(rect.width()), rh = float(rect.height());

  // Camera size, then position.
  const bool camera = flag("iSightCapture");
  // Worked out even with the camera off, because the decoder requires the size and position
  // entries in either case.
  const QSizeF camSize = cameraSize(QSizeF(rw, rh), d.integerForKey(QStringLiteral("iSightSize")));
  const QPointF camPos = camera ? cameraPosition(QSizeF(rw, rh), camSize, d.integerForKey(QStringLiteral("iSightPositionX")),
                                                 d.integerForKey(QStringLiteral("iSightPositionY")))
                                : QPointF(5, 5);

  // Time limit and its hint.
  const bool limited = flag("enableRecordDuration");
  out.timeLimit = limited ? secondsOfDay(d.objectForKey(QStringLiteral("recordDuration"))) : 0.0;
  // Needs more than 15 seconds: a limit of 15 gives no hint sound, one of 16 does. The limit must
  // therefore be set first.
  out.wantsHintSound = limited && flag("enableRecordDurationHintSound") && out.timeLimit - 15 > 0;

  out.moviePath = moviePathForDate(in.recordingsFolder, in.date, in.fileExists);

  QVariantMap& r = out.request;
  r.insert(K::recordMouse, flag("captureMousePointer"));
  r.insert(K::recordISight, camera);
  const QVariant cameraId = d.objectForKey(QStringLiteral("captureDeviceUniqueID"));
  // Left out when the camera is off or no text is stored; it is the one top-level entry the
  // decoder lets be absent.
  if (camera && cameraId.typeId() == QMetaType::QString) r.insert(K::cameraDeviceUniqueID, cameraId.toString());
  r.insert(K::flipHorizontally, flag("iSightFlipHorz"));
  r.insert(K::flipVertically, flag("iSightFlipVert"));
  r.insert(K::showRecordArea, flag("displayRecordArea"));
  r.insert(K::iSightSize, QVariant::fromValue(geometry({float(camSize.width()), float(camSize.height())})));
  r.insert(K::iSightPosition, QVariant::fromValue(geometry({float(camPos.x()), float(camPos.y())})));
  // Widened on purpose: the decoder's number() accepts a double and would refuse a float.
  r.insert(K::iSightAlpha, double(d.floatForKey(QStringLiteral("cameraTransparency"))));
  r.insert(K::recordNormalKeys, flag("recordRegularKeys"));
  r.insert(K::recordMetaKeys, flag("recordModifierKeys"));
  r.insert(K::hideDesktop, flag("hideDesktopBackground"));
  r.insert(K::hideDesktopIcons, flag("hideDesktopIcons"));
  r.insert(K::suppressScreensaver, flag("suppressIdling"));
  r.insert(K::recordRect, QVariant::fromValue(geometry({rx, ry, rw, rh})));
  const double rate = d.doubleForKey(QStringLiteral("maximumRecordingFrameRate"));
  // The fraction is dropped and the range limited before the conversion to an integer: 29.97
  // becomes 29, and 5000 becomes 1000.
  r.insert(K::frameRate, qint32(std::clamp(std::trunc(rate), 0.0, 1000.0)));
  r.insert(K::recordScreenIndex, screenIndex);
  r.insert(K::recordMode, mode);
  r.insert(K::recordTimeout, out.timeLimit);
  r.insert(K::path, out.moviePath);
  r.insert(K::mouseVisualization, MouseVisualization::visualizationFromClickPreferences(d)->archivedData());
  r.insert(K::desktopFillColor, d.dataForKey(QStringLiteral("desktopBackgroundColor")));
  r.insert(K::windowNumber, in.windowNumber);
  // fromValue() keeps the list's own type, which the decoder compares with; a plain list of
  // variants would be refused.
  r.insert(K::audioDevices, QVariant::fromValue(in.audioDevices));
  r.insert(K::hotkeys, QVariantMap{{QStringLiteral("pause"), hotKeyEntry(in.hotKeys.pause)},
                                   {QStringLiteral("stop"), hotKeyEntry(in.hotKeys.stop)},
                                   {QStringLiteral("lockMouse"), hotKeyEntry(in.hotKeys.lockMouse)},
                                   {QStringLiteral("chapterMark"), hotKeyEntry(in.hotKeys.chapterMark)}});
  return out;
}

// ---- decoding ---------------------------------------------------------------------------------------------

namespace {

// Reads typed values out of the map, one call for each key. Each reader returns false when a value
// is missing or of the wrong type and leaves the reason in error, so calls can be joined with &&
// and stop at the first problem.
class Decoder {
 public:
  explicit Decoder(const QVariantMap& m) : m_(m) {}
  QString error;

  bool fail(const QString& key, const char* why) {
    // The first message is kept, so a later failure can't hide the one that came before it.
    if (error.isEmpty()) error = key + QStringLiteral(": ") + QLatin1String(why);
    return false;
  }
  const QVariant* find(const QString& key) {
    auto it = m_.constFind(key);
    if (it == m_.constEnd()) {
      fail(key, "missing");
      return nullptr;
    }
    // Points into the map itself, so it holds only while the map exists and isn't changed.
    return &it.value();
  }
  bool boolean(const QString& key, bool* out) {
    const QVariant* v = find(key);
    if (!v) return false;
    // The stored type is compared because QVariant would convert: the integer 1 would pass as true
    // without this test.
    if (v->typeId() != QMetaType::Bool) return fail(key, "expected a boolean");
    *out = v->toBool();
    return true;
  }
  bool integer(const QString& key, qint32* out) {
    const QVariant* v = find(key);
    if (!v) return false;
    // A 64-bit integer is refused too, even if its value would fit.
    if (v->typeId() != QMetaType::Int) return fail(key, "expected a 32-bit integer");
    *out = v->toInt();
    return true;
  }
  bool number(const QString& key, double* out) {
    const QVariant* v = find(key);
    if (!v) return false;
    // Infinity and NaN are refused along with other types, and so is an integer such as 5.
    if (v->typeId() != QMetaType::Double || !std::isfinite(v->toDouble())) return fail(key, "expected a number");
    *out = v->toDouble();
    return true;
  }
  bool string(const QString& key, QString* out) {
    const QVariant* v = find(key);
    if (!v) return false;
    if (v->typeId() != QMetaType::QString) return fail(key, "expected a string");
    *out = v->toString();
    return true;
  }
  bool data(const QString& key, QByteArray* out) {
    const QVariant* v = find(key);
    if (!v) return false;
    if (v->typeId() != QMetaType::QByteArray) return fail(key, "expected data");
    *out = v->toByteArray();
    return true;
  }
  // A list of `count` finite numbers, narrowed to 32-bit floats.
  bool floats(const QString& key, qsizetype count, float* out) {
    const QVariant* v = find(key);
    if (!v) return false;
    // The full metatype is compared, since a list of doubles isn't one of QVariant's built-in
    // types.
    if (v->metaType() != QMetaType::fromType<QList<double>>())
      return fail(key, count == 2 ? "expected 2 numbers" : "expected 4 numbers");
    const QList<double> list = v->value<QList<double>>();
    if (list.size() != count) return fail(key, count == 2 ? "expected 2 numbers" : "expected 4 numbers");
    for (qsizetype i = 0; i < count; ++i) {
      if (!std::isfinite(list[i])) return fail(key, "expected finite numbers");
      // A failure at a later element leaves the earlier ones written, so the output counts only
      // when this returns true.
      out[i] = float(list[i]);
    }
    return true;
  }
  bool audioDevices(QList<QVariantMap>* out) {
    const QVariant* v = find(K::audioDevices);
    if (!v) return false;
    if (v->metaType() != QMetaType::fromType<QList<QVariantMap>>())
      return fail(K::audioDevices, "expected a list of dictionaries");
    *out = v->value<QList<QVariantMap>>();
    for (const QVariantMap& entry : *out) {
      QString why;
      // The device is built only to check the entry and is then dropped; the caller receives the
      // dictionaries unchanged.
      if (!AudioDevice::fromPropertyList(entry, &why)) {
        // Set directly because the reason is a QString, while fail() takes a literal.
        error = K::audioDevices + QStringLiteral(": ") + why;
        return false;
      }
    }
    return true;
  }
  bool hotKeys(RecordRequest* r) {
    const QVariant* v = find(K::hotkeys);
    if (!v) return false;
    if (v->typeId() != QMetaType::QVariantMap) return fail(K::hotkeys, "expected a dictionary");
    const QVariantMap keys = v->toMap();
    const std::pair<const char*, std::optional<HotKeyCombination>*> entries[] = {
        {"pause", &r->pauseHotKey}, {"stop", &r->stopHotKey}, {"lockMouse", &r->lockMouseHotKey},
        {"chapterMark", &r->chapterMarkHotKey}};
    for (const auto& [name, slot] : entries) {
      const QString entryKey = K::hotkeys + QLatin1Char('.') + QLatin1String(name);
      // A key that isn't listed leaves its slot empty and is no error, unlike a listed one with a
      // wrong type.
      if (!keys.contains(QLatin1String(name))) continue;
      const QVariant entry = keys.value(QLatin1String(name));
      if (entry.typeId() != QMetaType::QVariantMap) return fail(entryKey, "expected a dictionary");
      const QVariantMap e = entry.toMap();
      HotKeyCombination c;
      for (auto [part, value] : {std::pair{"keyCode", &c.keyCode}, std::pair{"modifiers", &c.modifiers}}) {
        // A missing part keeps the initial value of HotKeyCombination, so an empty dictionary
        // still fills the slot.
        if (!e.contains(QLatin1String(part))) continue;
        const QVariant x = e.value(QLatin1String(part));
        if (x.typeId() != QMetaType::Int)
          return fail(entryKey + QLatin1Char('.') + QLatin1String(part), "expected a 32-bit integer");
        *value = x.toInt();
      }
      *slot = c;
    }
    return true;
  }

 private:
  // A reference, so the map passed in must outlive the decoder.
  const QVariantMap& m_;
};

}  // namespace

// Gives either a complete request or nothing: one bad entry discards all that was read before it.
std::optional<RecordRequest> decodeRecordRequest(const QVariantMap& m, QString* error) {
  Decoder dec(m);
  RecordRequest r;
  // Not initialised, so they may be read only after the whole chain below has succeeded and
  // floats() has filled them.
  float size[2], pos[2], rect[4];
  double alpha = 0;
  bool ok = dec.boolean(K::recordMouse, &r.recordMouse) && dec.boolean(K::recordISight, &r.recordISight);
  if (ok && m.contains(K::cameraDeviceUniqueID)) {
    QString id;
    ok = dec.string(K::cameraDeviceUniqueID, &id);
    r.cameraDeviceUniqueID = id;
  }
  // Beginning with ok carries an earlier failure through, and && leaves the remaining keys unread
  // after the first bad one.
  ok = ok && dec.boolean(K::flipHorizontally, &r.flipHorizontally) && dec.boolean(K::flipVertically, &r.flipVertically) &&
       dec.boolean(K::showRecordArea, &r.showRecordArea) && dec.floats(K::iSightSize, 2, size) &&
       dec.floats(K::iSightPosition, 2, pos) && dec.number(K::iSightAlpha, &alpha) &&
       dec.boolean(K::recordNormalKeys, &r.recordNormalKeys) && dec.boolean(K::recordMetaKeys, &r.recordMetaKeys) &&
       dec.boolean(K::hideDesktop, &r.hideDesktop) && dec.boolean(K::hideDesktopIcons, &r.hideDesktopIcons) &&
       dec.boolean(K::suppressScreensaver, &r.suppressScreensaver) && dec.floats(K::recordRect, 4, rect) &&
       dec.integer(K::frameRate, &r.frameRate) && dec.integer(K::recordScreenIndex, &r.recordScreenIndex) &&
       dec.integer(K::recordMode, &r.recordMode) &&
       dec.number(K::recordTimeout, &r.recordTimeout) &&
       dec.string(K::path, &r.path) && dec.data(K::mouseVisualization, &r.mouseVisualization) &&
       dec.data(K::desktopFillColor, &r.desktopFillColor) && dec.integer(K::windowNumber, &r.windowNumber) &&
       dec.audioDevices(&r.audioDevices) && dec.hotKeys(&r);
  if (!ok) {
    if (error) *error = dec.error;
    return std::nullopt;
  }
  r.iSightSize = QSizeF(size[0], size[1]);
  r.iSightPosition = QPointF(pos[0], pos[1]);
  r.iSightAlpha = float(alpha);
  r.recordRect = QRectF(rect[0], rect[1], rect[2], rect[3]);
  // Clears any old text in the caller's string, so a message left there comes from a failed call.
  if (error) error->clear();
  return r;
}

}  // namespace tvx
