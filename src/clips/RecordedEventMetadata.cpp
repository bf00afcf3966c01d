#include "clips/RecordedEventMetadata.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <algorithm>
#include <cmath>

#include "clips/TrackMetadata.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"

namespace tvx {

namespace {

bool isNumber(const QVariant& v) {
  switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
    case QMetaType::SChar:
    case QMetaType::Bool:
      return true;
    default:
      return false;
  }
}

bool pointValue(const QVariant& v, Point* out) {
  if (v.metaType().id() == QMetaType::QPointF || v.metaType().id() == QMetaType::QPoint) {
    const QPointF p = v.toPointF();
    if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return false;
    *out = Point::fromQt(p);
    return true;
  }
  if (v.metaType() == QMetaType::fromType<Point>()) {
    *out = v.value<Point>();
    return std::isfinite(out->x) && std::isfinite(out->y);
  }
  return false;
}

bool rectValue(const QVariant& v, Rect* out) {
  QRectF r;
  if (v.metaType().id() == QMetaType::QRectF || v.metaType().id() == QMetaType::QRect) r = v.toRectF();
  else if (v.metaType() == QMetaType::fromType<Rect>()) r = v.value<Rect>().toQt();
  else return false;
  if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !std::isfinite(r.width()) || !std::isfinite(r.height()))
    return false;
  *out = Rect::fromQt(r);
  return true;
}

// Walks a list: each entry that is a dictionary with a finite "time" goes to `read`, which
// answers whether its other values fit; entries that do not are dropped. The kept entries are
// sorted by time when they were not in order.
template <class E, class Read>
std::vector<E> readList(const QVariant& value, const QString& key, Read read) {
  std::vector<E> out;
  if (value.metaType().id() != QMetaType::QVariantList) {
    if (value.isValid()) logLine(QStringLiteral("the recorded list \"%1\" is not a list; it is left out").arg(key));
    return out;
  }
  const QVariantList list = value.toList();
  out.reserve(size_t(list.size()));
  qsizetype dropped = 0;
  bool ordered = true;
  for (const QVariant& entry : list) {
    if (entry.metaType().id() != QMetaType::QVariantMap) {
      ++dropped;
      continue;
    }
    const QVariantMap map = entry.toMap();
    const QVariant time = map.value(QStringLiteral("time"));
    E e;
    if (!isNumber(time) || !std::isfinite(e.time = time.toDouble()) || !read(map, e)) {
      ++dropped;
      continue;
    }
    if (!out.empty() && e.time < out.back().time) ordered = false;
    out.push_back(std::move(e));
  }
  if (dropped) logLine(QStringLiteral("the recorded list \"%1\": %2 unusable entries left out").arg(key).arg(dropped));
  if (!ordered) std::stable_sort(out.begin(), out.end(), [](const E& a, const E& b) { return a.time < b.time; });
  return out;
}

// The cursor picture of TIFF data; no image when it is too large or unreadable.
Image cursorImageFromTIFF(const QByteArray& data) {
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "tiff");
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > kMaximumCursorImageSide || size.height() > kMaximumCursorImageSide) return {};
  QImage pixels;
  if (!reader.read(&pixels) || pixels.isNull() || pixels.width() > kMaximumCursorImageSide ||
      pixels.height() > kMaximumCursorImageSide)
    return {};
  return Image::fromQImage(pixels);
}

}  // namespace

std::vector<MouseClickEvent> preparedMouseEvents(const std::vector<MouseClickEvent>& clicks) {
  std::vector<MouseClickEvent> out;
  out.reserve(clicks.size());
  for (const MouseClickEvent& c : clicks) {
    if (c.eventType != 1) continue;
    MouseClickEvent p = c;
    if (out.empty()) {
      p.clickID = 0;
      p.clickCount = 1;
    } else if (c.time - out.back().time > 0.5) {
      p.clickID = out.back().clickID + 1;
      p.clickCount = 1;
    } else {
      p.clickID = out.back().clickID;
      p.clickCount = out.back().clickCount + 1;
    }
    out.push_back(p);
  }
  return out;
}

void thinFocusRects(std::vector<FocusRectEvent>& rects) {
  // Of rectangles closer than 0.5 s the later one stays: an entry stays when the next one is at
  // least 0.5 s later (the last one always stays).
  std::vector<FocusRectEvent> kept;
  kept.reserve(rects.size());
  for (size_t i = 0; i < rects.size(); ++i)
    if (i + 1 == rects.size() || rects[i + 1].time - rects[i].time >= 0.5) kept.push_back(rects[i]);
  rects.swap(kept);
}

quint32 keyCodeForCharacter(const QString& character) {
  const QByteArray bytes = character.toUtf8();
  quint32 total = 0, place = 1;
  for (char b : bytes) {
    total += quint32(qint32(qint8(b))) * place;
    place *= 256u;
  }
  return total;
}

std::vector<KeyEvent> replaceMetaCharsWithKeyboardEquivalents(const std::vector<KeyEvent>& keys) {
  const QHash<QString, QString>& table = StringTables::shared().table(QStringLiteral("SpecialChars"));
  std::vector<KeyEvent> out;
  out.reserve(keys.size());
  for (const KeyEvent& k : keys) {
    if (k.eventKind != 1) continue;
    KeyEvent e = k;
    const auto it = table.constFind(QString::number(keyCodeForCharacter(k.character)));
    if (it != table.constEnd()) e.character = it.value();
    out.push_back(std::move(e));
  }
  return out;
}

QString modifiersStringFromInt(quint64 flags) {
  static const struct {
    quint64 bit;
    const char* key;
  } names[] = {{0x200, "ShiftModifier"}, {0x1000, "ControlModifier"}, {0x800, "AltModifier"}, {0x100, "CommandModifier"}};
  QString out;
  for (const auto& n : names) {
    if (!(flags & n.bit)) continue;
    if (!out.isEmpty()) out += localizedString(QStringLiteral("ModifierKey_Spacing"));
    out += localizedString(QString::fromLatin1(n.key));
  }
  return out;
}

QString pressedKeysString(const std::vector<KeyEvent>& keys, double t) {
  const double from = std::max(t - 3.0, 0.0);
  auto it = std::lower_bound(keys.begin(), keys.end(), from, [](const KeyEvent& k, double v) { return k.time < v; });
  QString out;
  bool first = true;
  for (; it != keys.end() && it->time <= t; ++it) {
    if (!first) out += localizedString(QStringLiteral("ModifierKey_Spacing"));
    out += it->character;
    first = false;
  }
  return out;
}

RecordedEventLists recordedEventListsFromPropertyLists(const QVariantMap& lists) {
  RecordedEventLists r;
  auto integer = [](const QVariant& v, qint64* out) {
    if (!isNumber(v)) return false;
    const double d = v.toDouble();
    if (!std::isfinite(d)) return false;
    *out = v.toLongLong();
    return true;
  };

  r.mouseLocations = readList<MouseLocationEvent>(lists.value(QStringLiteral("mouseLocations")), QStringLiteral("mouseLocations"),
                                                  [](const QVariantMap& m, MouseLocationEvent& e) {
                                                    return pointValue(m.value(QStringLiteral("point")), &e.point);
                                                  });

  const auto clicks = readList<MouseClickEvent>(
      lists.value(QStringLiteral("mouseClicks")), QStringLiteral("mouseClicks"), [&](const QVariantMap& m, MouseClickEvent& e) {
        qint64 type = 0, button = 0;
        if (!pointValue(m.value(QStringLiteral("point")), &e.point) || !integer(m.value(QStringLiteral("eventType")), &type) ||
            !integer(m.value(QStringLiteral("button")), &button))
          return false;
        e.eventType = int(std::clamp<qint64>(type, INT_MIN, INT_MAX));
        e.button = button;
        return true;
      });
  r.mouseClicks = preparedMouseEvents(clicks);

  qsizetype unreadableCursors = 0;
  // A recording shows the same few cursors over and over: each distinct picture is decoded once
  // and its picture shared by the entries that carry it.
  QHash<QByteArray, Image> cursorPictures;
  r.mouseCursorImages = readList<CursorImageEvent>(
      lists.value(QStringLiteral("mouseCursorImages")), QStringLiteral("mouseCursorImages"),
      [&](const QVariantMap& m, CursorImageEvent& e) {
        const QVariant data = m.value(QStringLiteral("mouseTIFFData"));
        if (data.metaType().id() != QMetaType::QByteArray) return false;
        const QVariant hot = m.value(QStringLiteral("hotspot"));
        if (hot.isValid()) {
          if (!pointValue(hot, &e.hotspot)) return false;
          e.hasHotspot = true;
        }
        const QByteArray bytes = data.toByteArray();
        auto known = cursorPictures.constFind(bytes);
        if (known == cursorPictures.constEnd()) known = cursorPictures.insert(bytes, cursorImageFromTIFF(bytes));
        e.image = known.value();
        if (!e.image) {
          ++unreadableCursors;
          e.hasHotspot = false;
        }
        return true;
      });
  if (unreadableCursors)
    logLine(QStringLiteral("%1 recorded cursor pictures are too large or unreadable; the arrow stands in")
                .arg(unreadableCursors));

  r.focusedWindowRects = readList<FocusRectEvent>(lists.value(QStringLiteral("focusRect")), QStringLiteral("focusRect"),
                                                  [](const QVariantMap& m, FocusRectEvent& e) {
                                                    return rectValue(m.value(QStringLiteral("focusRect")), &e.focusRect);
                                                  });
  thinFocusRects(r.focusedWindowRects);

  const QVariant modifiers = lists.value(QStringLiteral("modifiers"));
  r.hasModifiersList = modifiers.metaType().id() == QMetaType::QVariantList;
  r.modifiers = readList<ModifierEvent>(modifiers, QStringLiteral("modifiers"), [](const QVariantMap& m, ModifierEvent& e) {
    const QVariant v = m.value(QStringLiteral("modifiers"));
    if (!isNumber(v)) return false;
    e.modifiers = v.toULongLong();
    return true;
  });

  const QVariant characters = lists.value(QStringLiteral("characters"));
  r.hasCharactersList = characters.metaType().id() == QMetaType::QVariantList && !characters.toList().isEmpty();
  const auto keys = readList<KeyEvent>(characters, QStringLiteral("characters"), [&](const QVariantMap& m, KeyEvent& e) {
    const QVariant c = m.value(QStringLiteral("character"));
    qint64 kind = 0;
    if (c.metaType().id() != QMetaType::QString || !integer(m.value(QStringLiteral("eventKind")), &kind)) return false;
    e.character = c.toString();
    e.eventKind = int(std::clamp<qint64>(kind, INT_MIN, INT_MAX));
    return true;
  });
  r.pressedKeys = replaceMetaCharsWithKeyboardEquivalents(keys);
  return r;
}

RecordedEventLists readRecordedEventLists(const MovieTrack* track) {
  QVariantMap lists;
  if (track) {
    for (const char* key : {"mouseLocations", "mouseClicks", "mouseCursorImages", "focusRect", "modifiers", "characters"}) {
      const QString k = QString::fromLatin1(key);
      const QVariant v = propertyListFromTrack(track, k);
      if (v.isValid()) lists.insert(k, v);
    }
  }
  return recordedEventListsFromPropertyLists(lists);
}

}  // namespace tvx
