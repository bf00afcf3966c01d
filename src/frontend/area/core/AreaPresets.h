#pragma once
// The area presets of the area-selection window apart from any widget: the eleven built-in
// sizes, the user's custom presets as kept in the user defaults ("CustomRecordingPresets": an
// array of {"name", "rect"} records, the rectangle in the rectangle text form, x and y −1 for a
// preset without position), which of them fit a screen, how a preset changes the area, and
// the presets table's texts.

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

#include "platform/graphics/GeometryTypes.h"

namespace tvx {
class UserDefaults;
}

namespace tvx::area {

class AreaSelectionModel;

inline const char* const kCustomRecordingPresetsKey = "CustomRecordingPresets";
inline constexpr int kCustomPresetTag = 1000;
inline constexpr int kBuiltInPresetCount = 11;

// The size of built-in preset `tag` (1 to 11); nullopt for another tag.
std::optional<Size> builtInPresetSize(int tag);

struct CustomPreset {
  QString name;
  Rect rect;  // x and y −1: saved without position
  bool operator==(const CustomPreset&) const = default;
};

// The stored record form and back. A record whose name is not text or whose rectangle does
// not parse gives nullopt.
QVariantMap presetRecord(const CustomPreset& preset);
std::optional<CustomPreset> presetFromRecord(const QVariant& record);

// The custom presets stored in `defaults`; records that do not parse are skipped, one log line
// each.
QList<CustomPreset> loadCustomPresets(UserDefaults& defaults);
// Stores the list and writes the defaults at once.
void storeCustomPresets(UserDefaults& defaults, const QList<CustomPreset>& presets);

// Whether a chooser item fits a screen: tag 0 always; a built-in size only when smaller than
// the screen in both directions; a custom preset when its far corner (its size alone, without
// position) lies inside the screen, edges excluded.
bool builtInPresetEnabled(int tag, Size screen);
bool customPresetEnabled(const CustomPreset& preset, Size screen);

// The preset made when saving the current area: "Unnamed Preset" for an empty name, the
// position kept only when asked.
CustomPreset presetForSaving(const QString& name, const Rect& area, bool keepPosition);

// Applies built-in tag 0 to 11 (0: the free size) through the model's setters.
void applyPreset(AreaSelectionModel& model, int tag);
// Applies a custom preset through the model's setters.
void applyCustomPreset(AreaSelectionModel& model, const CustomPreset& preset);

// The presets table's text of a column ("name", "size", "position"); an unknown column logs
// "unknown identifier" and answers an empty text.
QString presetTableText(const CustomPreset& preset, const QString& column);
// A rename from the table: an empty name is refused (nullopt; the caller beeps).
std::optional<CustomPreset> renamedPreset(const CustomPreset& preset, const QString& name);

}  // namespace tvx::area
