#include "composition/Helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <cmath>
#include <cstring>

#include "composition/CompositionEditorInterface.h"
#include "platform/foundation/Log.h"

namespace tvx {

// ---- lists ---------------------------------------------------------------------------------------

namespace {
bool variantIsOfKind(const QVariant& v, const ClassInfo& cls) {
  ObjectRef obj = objectFromVariant(v);
  return obj && obj->isKindOfClass(cls);
}

QVariant copiedElement(const QVariant& v) {
  if (ObjectRef obj = objectFromVariant(v)) {
    if (auto* c = dynamic_cast<const Copying*>(obj.get())) {
      if (ObjectRef copy = c->copyObject()) return toVariant(copy);
    }
  }
  return v;  // plain values are values: the copy is the value itself
}
}  // namespace

QVariantList objectsOfKind(const QVariantList& list, const ClassInfo& cls) {
  QVariantList out;
  for (const QVariant& v : list)
    if (variantIsOfKind(v, cls)) out.append(v);
  return out;
}

QVariantList objectsNotOfKind(const QVariantList& list, const ClassInfo& cls) {
  QVariantList out;
  for (const QVariant& v : list)
    if (!variantIsOfKind(v, cls)) out.append(v);
  return out;
}

QVariantList mutableDeepCopy(const QVariantList& list) {
  QVariantList out;
  out.reserve(list.size());
  for (const QVariant& v : list) out.append(copiedElement(v));
  return out;
}

QVariantList deepCopy(const QVariantList& list) { return mutableDeepCopy(list); }

QVariantMap mutableDeepCopy(const QVariantMap& map) {
  QVariantMap out;
  for (auto it = map.cbegin(); it != map.cend(); ++it) out.insert(it.key(), copiedElement(it.value()));
  return out;
}

// ---- colours -------------------------------------------------------------------------------------

Color rgbColor(const Color& color) {
  return color.blendedColorWithFraction(0.00001f, Color::calibratedRGB(1, 0, 0, 1));
}

Color colorBySwappingRedAndBlue(const Color& color) {
  Color c = color.blendedColorWithFraction(0.0001f, Color::whiteColor());
  if (!c.isValid()) return {};
  return Color::deviceRGB(c.blueComponent(), c.greenComponent(), c.redComponent(), c.alphaComponent());
}

Color colorWithAlpha(const Color& color, float alpha) {
  if (!color.isValid()) return {};
  return Color::deviceRGB(color.redComponent(), color.greenComponent(), color.blueComponent(), alpha);
}

Color colorByAddingHue(const Color& color, float hue, float saturation, float brightness, float alpha) {
  Color c = color.blendedColorWithFraction(0.00001f, Color::calibratedRGB(1, 0, 0, 1));
  if (!c.isValid()) return Color::grayColor();
  return Color::calibratedHSB(c.hueComponent() + hue, c.saturationComponent() + saturation,
                              c.brightnessComponent() + brightness, c.alphaComponent() + alpha);
}

FilterColor ciColor(const Color& color) {
  const Color c = rgbColor(color);
  return FilterColor(c.redComponent(), c.greenComponent(), c.blueComponent(), 1);
}

Color colorFromCIColor(const FilterColor& color) {
  return Color::deviceRGB(color.red, color.green, color.blue, 1);
}

// ---- strings and files ---------------------------------------------------------------------------

QString validFileName(const QString& text) {
  qsizetype start = 0;
  while (start < text.size() && text.at(start) == QLatin1Char('.')) ++start;
  while (start < text.size() && text.at(start) == QLatin1Char('~')) ++start;
  QString out = text.mid(start);
  out.replace(QLatin1Char('/'), QLatin1Char('-'));
  return out;
}

bool isValidFilename(const QString& text) { return !text.isEmpty() && text == validFileName(text); }

void removeFromBeginningOf(const QString& prefix, QString& string) {
  if (prefix.isEmpty()) return;  // would never end
  while (string.startsWith(prefix)) string.remove(0, prefix.size());
}

QString typeOfFile(const QString& path) {
  if (path.isEmpty() || !QFileInfo::exists(path)) return {};
  // Songs of the music store with copy protection: no program here can play them.
  if (QFileInfo(path).suffix().compare(QLatin1String("m4p"), Qt::CaseInsensitive) == 0)
    return QStringLiteral("com.apple.protected-mpeg-4-audio");
  QMimeType type = QMimeDatabase().mimeTypeForFile(path);
  if (!type.isValid()) return {};
  return type.name();
}

namespace {
struct KindRule {
  const char* uti;
  const char* prefixes[3];  // MIME types or top-level types ending in "/"
};
const KindRule kKinds[] = {
    {"public.folder", {"inode/directory"}},
    {"public.directory", {"inode/directory"}},
    {"public.image", {"image/"}},
    {"public.movie", {"video/"}},
    {"com.adobe.flash.video", {"video/x-flv"}},
    {"public.video", {"video/"}},
    {"public.audio", {"audio/"}},
    {"public.audiovisual-content", {"video/", "audio/"}},
    {"public.text", {"text/"}},
    {"public.plain-text", {"text/plain"}},
    {"com.apple.quicktime-movie", {"video/quicktime"}},
    {"public.mpeg-4", {"video/mp4"}},
    {"public.png", {"image/png"}},
    {"public.jpeg", {"image/jpeg"}},
    {"public.tiff", {"image/tiff"}},
    {"com.compuserve.gif", {"image/gif"}},
    {"public.mp3", {"audio/mpeg"}},
};

bool matchesPrefix(const QString& mime, const char* prefix) {
  const QString p = QString::fromLatin1(prefix);
  return p.endsWith(QLatin1Char('/')) ? mime.startsWith(p) : mime == p;
}
}  // namespace

bool typeConformsTo(const QString& type, const QString& kind) {
  if (type.isEmpty() || kind.isEmpty()) return false;
  if (type == kind) return true;
  QMimeDatabase db;
  const QMimeType mime = db.mimeTypeForName(type);
  QStringList names{type};
  if (mime.isValid()) names += mime.allAncestors();
  if (kind == QLatin1String("public.item") || kind == QLatin1String("public.content")) return true;
  if (kind == QLatin1String("public.data")) return type != QLatin1String("inode/directory");
  for (const KindRule& rule : kKinds) {
    if (kind != QLatin1String(rule.uti)) continue;
    for (const char* prefix : rule.prefixes) {
      if (!prefix) break;
      for (const QString& n : names)
        if (matchesPrefix(n, prefix)) return true;
    }
    return false;
  }
  return mime.isValid() && mime.inherits(kind);
}

// ---- time texts ----------------------------------------------------------------------------------

namespace {
// Whole seconds as an integer; not-a-number counts as 0 and huge values are held in range.
qint64 wholeSeconds(double v) {
  if (std::isnan(v)) return 0;
  return qint64(std::clamp(v, -9.0e15, 9.0e15));
}
}  // namespace

QString hoursMinutesSecondsFromTime(double seconds, bool shortForm) {
  const bool negative = seconds < 0;
  double f = std::floor(seconds);
  if (negative) f = -f;
  const qint64 hours = wholeSeconds(f * 0.0002777777777777778);
  const qint64 s = wholeSeconds(f);
  const qint64 minutes = (s % 3600) / 60;
  const qint64 secs = s % 60;
  const char* sign = negative ? "-" : "";
  if (shortForm && hours == 0) return QString::asprintf("%s%02lld:%02lld", sign, minutes, secs);
  return QString::asprintf("%s%02lld:%02lld:%02lld", sign, hours, minutes, secs);
}

QString hoursMinutesSecondsFramesFromTime(double seconds) {
  const qint64 i = wholeSeconds(seconds);
  return QString::asprintf("%02lld:%02lld:%02lld.%02lld", wholeSeconds(seconds * 0.0002777777777777778),
                           (i % 3600) / 60, i % 60, wholeSeconds(seconds * 100) % 100);
}

// ---- platform ------------------------------------------------------------------------------------

bool queryExtensionOpenGL(const char* extensions, const char* name) {
  if (!name || !*name || std::strchr(name, ' ')) return false;
  if (!extensions) return false;
  const size_t length = std::strlen(name);
  const char* start = extensions;
  for (;;) {
    const char* where = std::strstr(start, name);
    if (!where) return false;
    const char* end = where + length;
    if ((where == start || where[-1] == ' ') && (*end == ' ' || *end == '\0')) return true;
    start = end;
  }
}

QString screenNameForDisplay(quint32 displayId) {
  const auto& lookUp = compositionServices().screenNameForDisplay;
  if (!lookUp) return {};
  const QString name = lookUp(displayId);
  return name.isEmpty() ? QString() : name;
}

bool moveToTrash(const QString& path) {
  if (path.isEmpty() || !QFileInfo::exists(path)) return false;
  // The trash lives in the data folder; Qt does not make that folder itself, and without it
  // Qt 6.4 moves the item into the working directory instead.
  const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (dataHome.isEmpty() || !QDir().mkpath(dataHome)) {
    logCallError("QDir::mkpath data folder", 0);
    return false;
  }
  QString inTrash;
  if (!QFile::moveToTrash(path, &inTrash)) return false;
  if (QFileInfo(inTrash).isRelative()) {
    // Not a trash: put the item back where it was.
    QFile::rename(inTrash, path);
    QDir().rmdir(QStringLiteral("files"));
    QFile::remove(QStringLiteral("info/") + QFileInfo(path).fileName() + QStringLiteral(".trashinfo"));
    QDir().rmdir(QStringLiteral("info"));
    return false;
  }
  return true;
}

}  // namespace tvx
