#pragma once
// The record request: the one message that carries every setting of a recording from the GUI
// program to the recorder. The builder is a pure function of a defaults snapshot and the
// program's state; its dictionary holds only values the session bus carries as they are
// (booleans, 32-bit integers, doubles, strings, byte arrays, lists of doubles for geometry,
// dictionaries, a list of dictionaries for the sound devices), so the same dictionary is the
// `a{sv}` on the bus. The decoder turns such a dictionary back into typed values, or names the
// first key that is missing or of the wrong type.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "audio/AudioDevice.h"
#include "platform/display/Screens.h"

namespace tvx {

class UserDefaults;

// The request's keys in the order of the request table (the decoder checks them in this order).
namespace RecordRequestKey {
inline const QString recordMouse = QStringLiteral("recordMouse");
inline const QString recordISight = QStringLiteral("recordISight");
inline const QString cameraDeviceUniqueID = QStringLiteral("cameraDeviceUniqueID");
inline const QString flipHorizontally = QStringLiteral("flipHorizontally");
inline const QString flipVertically = QStringLiteral("flipVertically");
inline const QString showRecordArea = QStringLiteral("showRecordArea");
inline const QString iSightSize = QStringLiteral("iSightSize");
inline const QString iSightPosition = QStringLiteral("iSightPosition");
inline const QString iSightAlpha = QStringLiteral("iSightAlpha");
inline const QString recordNormalKeys = QStringLiteral("recordNormalKeys");
inline const QString recordMetaKeys = QStringLiteral("recordMetaKeys");
inline const QString hideDesktop = QStringLiteral("hideDesktop");
inline const QString hideDesktopIcons = QStringLiteral("hideDesktopIcons");
inline const QString suppressScreensaver = QStringLiteral("suppressScreensaver");
inline const QString recordRect = QStringLiteral("recordRect");
inline const QString frameRate = QStringLiteral("frameRate");
inline const QString recordScreenIndex = QStringLiteral("recordScreenIndex");
inline const QString recordMode = QStringLiteral("recordMode");
inline const QString recordTimeout = QStringLiteral("recordTimeout");
inline const QString path = QStringLiteral("path");
inline const QString mouseVisualization = QStringLiteral("mouseVisualization");
inline const QString desktopFillColor = QStringLiteral("desktopFillColor");
inline const QString windowNumber = QStringLiteral("windowNumber");
inline const QString audioDevices = QStringLiteral("audioDevices");
inline const QString hotkeys = QStringLiteral("hotkeys");
}  // namespace RecordRequestKey

// A key code and Carbon modifier mask as the request carries them.
struct HotKeyCombination {
  qint32 keyCode = 0;
  qint32 modifiers = 0;
  bool operator==(const HotKeyCombination&) const = default;
};

// The recorder's four hot keys ("pause", "stop", "lockMouse", "chapterMark").
struct RecorderHotKeys {
  HotKeyCombination pause, stop, lockMouse, chapterMark;
};

// Record modes: 0 full screen, 1 single window, 2 fixed area, 3 area that follows the mouse.
// Application states 1 fixed area, 2 full screen, 3 mouse area, 4 single window give one;
// every other state gives none (the GUI program did not ask for a recorder).
std::optional<qint32> recordModeForState(int tavoluxState);
// The screen index as sent: an index outside the screen list becomes 0.
qint32 recordScreenIndex(int lastSelectedScreenIndex, qsizetype screenCount);
// The camera picture's size in a record rectangle of `recordSize` for the stored "iSightSize";
// never larger than the rectangle (a box that does not fit is scaled down, 4:3 kept).
QSizeF cameraSize(const QSizeF& recordSize, qint64 storedSizePreset);
// The camera picture's top-left corner in the movie (y down) for the stored corner indexes,
// kept inside the movie.
QPointF cameraPosition(const QSizeF& recordSize, const QSizeF& camera, qint64 storedX, qint64 storedY);
// "<folder>/yyyy-MM-dd HH.mm.ss.mov" of `date` in the local time zone; when that file exists,
// " 2", " 3", ... go before ".mov".
QString moviePathForDate(const QString& folder, const QDateTime& date,
                         const std::function<bool(const QString&)>& fileExists = {});

struct RecordRequestInputs {
  int tavoluxState = 0;
  QRectF captureRect;  // the chosen area, in the chosen screen's own coordinates
  int lastSelectedScreenIndex = 0;
  qint32 windowNumber = 0;
  QList<Screen> screens;  // main screen first, at the origin
  RecorderHotKeys hotKeys;
  QList<QVariantMap> audioDevices;  // AudioDevice::propertyList of each record device
  QDateTime date;                   // the wall-clock date of the request
  QString recordingsFolder;
  std::function<bool(const QString&)> fileExists;  // null: the file system is asked
};

struct RecordRequestBuild {
  std::optional<qint32> recordMode;  // none: no request was built
  QVariantMap request;
  QString moviePath;
  double timeLimit = 0;         // "recordTimeout"
  bool wantsHintSound = false;  // play the hint 15 s before the limit
};

// The request for `in` with the settings of `defaults` (stored values over initial ones).
RecordRequestBuild buildRecordRequest(const UserDefaults& defaults, const RecordRequestInputs& in);

// ---- decoding (the recorder's side) ------------------------------------------------------------

struct RecordRequest {
  bool recordMouse = false;
  bool recordISight = false;
  std::optional<QString> cameraDeviceUniqueID;
  bool flipHorizontally = false;
  bool flipVertically = false;
  bool showRecordArea = false;
  QSizeF iSightSize;       // 32-bit float components
  QPointF iSightPosition;  // in the movie, y down
  float iSightAlpha = 1;
  bool recordNormalKeys = false;
  bool recordMetaKeys = false;
  bool hideDesktop = false;
  bool hideDesktopIcons = false;
  bool suppressScreensaver = false;
  QRectF recordRect;  // global coordinates, 32-bit float components
  qint32 frameRate = 0;
  qint32 recordScreenIndex = 0;
  qint32 recordMode = 0;
  double recordTimeout = 0;
  QString path;
  QByteArray mouseVisualization;  // keyed archive of a MouseVisualization
  QByteArray desktopFillColor;    // the stored colour archive
  qint32 windowNumber = 0;
  QList<QVariantMap> audioDevices;  // each a valid AudioDevice property list
  // The four entries; a missing entry is none, a missing number inside one is 0.
  std::optional<HotKeyCombination> pauseHotKey, stopHotKey, lockMouseHotKey, chapterMarkHotKey;
};

// The typed request, or none with `error` naming the first missing or mistyped key
// ("iSightSize: expected 2 numbers", "hotkeys.pause.keyCode: expected an integer").
std::optional<RecordRequest> decodeRecordRequest(const QVariantMap& request, QString* error = nullptr);

}  // namespace tvx
