/*
 * Converts presets between three forms: table entry or stored record, CustomPreset value, and
 * setter calls on the AreaSelectionModel. Loading checks each stored record through
 * presetFromRecord, and storing writes the given list whole through presetRecord. The enabled
 * tests decide which presets suit a screen; the apply functions do not repeat them, so a caller
 * asks first. A negative x and y together mark a preset without position, and the saving, fitting,
 * applying and table code rely on that same mark.
 */
#include "frontend/area/core/AreaPresets.h"

#include "frontend/area/core/AreaSelectionModel.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx::area {

namespace {
// A preset's place here is its tag minus one, so reordering the rows changes what a given tag
// selects.
constexpr Size kBuiltIn[kBuiltInPresetCount] = {
    {320, 240}, {640, 480}, {1280, 800}, {1680, 1050}, {1920, 1200}, {768, 576},
    {1024, 576}, {654, 480}, {872, 480}, {1280, 720}, {1920, 1080},
};
}

// Tags count from 1: tag 3 reads index 2 and gives 1280 × 800. Tag 0, the free size, has no size
// and gives nullopt like any other tag outside the range.
std::optional<Size> builtInPresetSize(int tag) {
  if (tag < 1 || tag > kBuiltInPresetCount) return std::nullopt;
  return kBuiltIn[tag - 1];
}

QVariantMap presetRecord(const CustomPreset& preset) {
  return {{QStringLiteral("name"), preset.name}, {QStringLiteral("rect"), stringFromRect(preset.rect.toQt())}};
}

std::optional<CustomPreset> presetFromRecord(const QVariant& record) {
  if (record.typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariantMap map = record.toMap();
  const QVariant name = map.value(QStringLiteral("name"));
  const QVariant rect = map.value(QStringLiteral("rect"));
  // A missing key yields an invalid QVariant, whose type is not QString, so incomplete records are
  // refused here too.
  if (name.typeId() != QMetaType::QString || rect.typeId() != QMetaType::QString) return std::nullopt;
  QRectF r;
  if (!rectFromString(rect.toString(), &r)) return std::nullopt;
  return CustomPreset{name.toString(), Rect::fromQt(r)};
}

QList<CustomPreset> loadCustomPresets(UserDefaults& defaults) {
  QList<CustomPreset> out;
  const QVariantList list = defaults.arrayForKey(QString::fromLatin1(kCustomRecordingPresetsKey));
  // The index logged is the place in the stored array; after a skipped record the places in the
  // returned list are lower.
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (auto p = presetFromRecord(list[i])) out.append(*p);
    else logLine(QStringLiteral("CustomRecordingPresets: record %1 is not a preset, skipped").arg(i));
  }
  return out;
}

void storeCustomPresets(UserDefaults& defaults, const QList<CustomPreset>& presets) {
  QVariantList list;
  for (const CustomPreset& p : presets) list.append(presetRecord(p));
  defaults.setArray(list, QString::fromLatin1(kCustomRecordingPresetsKey));
  defaults.synchronize();
}

bool builtInPresetEnabled(int tag, Size screen) {
  if (tag == 0) return true;
  const auto size = builtInPresetSize(tag);
  // The comparison is strict, so 1920 × 1080 is disabled on a screen of exactly that size.
  return size && screen.width > size->width && screen.height > size->height;
}

bool customPresetEnabled(const CustomPreset& p, Size screen) {
  const Rect& r = p.rect;
  // Without a position only the size counts. With one, x 100 and width 800 need a screen wider
  // than 900.
  if (r.x() < 0 && r.y() < 0) return screen.width > r.width() && screen.height > r.height();
  return screen.width > r.x() + r.width() && screen.height > r.y() + r.height();
}

CustomPreset presetForSaving(const QString& name, const Rect& area, bool keepPosition) {
  CustomPreset p;
  p.name = name.isEmpty() ? QStringLiteral("Unnamed Preset") : name;
  // An area at 0, 0 still counts as positioned, because the readers test for values below zero.
  p.rect = keepPosition ? area : Rect(-1, -1, area.width(), area.height());
  return p;
}

void applyPreset(AreaSelectionModel& model, int tag) {
  if (tag == 0) {
    model.setAllowsUserDefinedSize(true);
    return;
  }
  // The flag is cleared before the lookup, so an unknown tag still ends the free size but leaves
  // the rectangle alone.
  model.setAllowsUserDefinedSize(false);
  const auto size = builtInPresetSize(tag);
  if (!size) return;
  const Size screen = model.screenSize();
  const int w = int(size->width), h = int(size->height);
  // Moves the area back just far enough for the new size: at x 600 on a 1440 point wide screen,
  // 1280 × 800 gives x 160. The result stays at or above zero for a size that builtInPresetEnabled
  // accepts.
  if (model.recordXPosition() + w > screen.width) model.setRecordXPosition(int(screen.width) - w);
  if (model.recordYPosition() + h > screen.height) model.setRecordYPosition(int(screen.height) - h);
  model.setRecordWidth(w);
  model.setRecordHeight(h);
}

void applyCustomPreset(AreaSelectionModel& model, const CustomPreset& preset) {
  model.setAllowsUserDefinedSize(true);
  const int w = int(preset.rect.width()), h = int(preset.rect.height());
  const int x = int(preset.rect.x()), y = int(preset.rect.y());
  model.setRecordWidth(w);
  model.setRecordHeight(h);
  // A stored coordinate is applied as it is, without fitting it to the screen; when just one of
  // the two is non-negative, the other keeps the model's value.
  if (x >= 0) {
    model.setRecordXPosition(x);
    if (y >= 0) model.setRecordYPosition(y);
  } else if (y >= 0) {
    model.setRecordYPosition(y);
  } else {
    // No position stored: the area stays where it is unless it would cross the right or upper
    // edge. The sides are read back from the model, so the fit uses the size it now holds.
    const Size screen = model.screenSize();
    if (model.recordXPosition() + model.recordWidth() > screen.width)
      model.setRecordXPosition(int(screen.width) - model.recordWidth());
    if (model.recordYPosition() + model.recordHeight() > screen.height)
      model.setRecordYPosition(int(screen.height) - model.recordHeight());
  }
}

QString presetTableText(const CustomPreset& p, const QString& column) {
  if (column == QLatin1String("name")) return p.name;
  if (column == QLatin1String("size"))
    return formatString(QStringLiteral("%.0f x %.0f"), {double(p.rect.width()), double(p.rect.height())});
  if (column == QLatin1String("position")) {
    // Only x is tested, which suffices for presets from presetForSaving, where x and y are −1
    // together.
    if (p.rect.x() < 0) return {};
    return formatString(QStringLiteral("%.0f, %.0f"), {double(p.rect.x()), double(p.rect.y())});
  }
  logLine(QStringLiteral("unknown identifier"));
  return {};
}

// Works on a copy that keeps the rectangle; the new name lasts only once the caller puts the
// result in its list and stores that.
std::optional<CustomPreset> renamedPreset(const CustomPreset& preset, const QString& name) {
  if (name.isEmpty()) return std::nullopt;
  CustomPreset p = preset;
  p.name = name;
  return p;
}

}  // namespace tvx::area
