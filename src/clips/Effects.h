#pragma once
// Effects of composition objects: what an effect description is, the forms in which effect
// parameters are stored in a key frame, the filter descriptions the model reads, and the table
// that picks an effect's inspector panel.
//
// An effect description is a string-keyed dictionary kept in a key frame's ordered effect list.
// An image effect names its filter under "name" ("CIGaussianBlur", "ChromaKey", ...). An audio
// effect is carried as data: "filter" (the effect unit's subtype), "AudioUnitType" ('aufx'),
// "displayName" and "audio" = true; visible objects refuse it, sound clips play it.
//
// Effect values of a key frame: effect name -> attribute name -> value, where a value is
//   * a number input: a QVariant holding a float;
//   * a colour input: the filter layer's colour (FilterColor), read back as a Color;
//   * the effect's mask: under "**TVLXEffectMaskName", the text form of a rect of fractions of
//     the object's width and height ("{{x, y}, {w, h}}"; (0, 0, 1, 1) is the whole object);
//   * the effect's centre: under "**TVLXEffectCenterName", the text form of a point of
//     fractions ("{x, y}"; (0.5, 0.5) is the middle);
//   * "__tavoluxEffectEnabled": reserved, never handed to a filter.
//
// installEffectSupport() hooks the filters' attribute descriptions into the composition model,
// lets colour values convert between their two forms and registers the archive form of the
// filter colour ("CIColor"). It runs when the program loads, and the effect code calls it again
// (the model's hook may have been replaced, as tests do).

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>

#include "platform/graphics/Color.h"
#include "platform/imaging/FilterTypes.h"

namespace tvx {

// ---- keys of an effect description
inline const QString kEffectNameKey = QStringLiteral("name");
inline const QString kEffectFilterKey = QStringLiteral("filter");
inline const QString kEffectAudioUnitTypeKey = QStringLiteral("AudioUnitType");
inline const QString kEffectDisplayNameKey = QStringLiteral("displayName");
inline const QString kEffectAudioKey = QStringLiteral("audio");

// ---- reserved entries of an effect's values
inline const QString kEffectMaskKey = QStringLiteral("**TVLXEffectMaskName");
inline const QString kEffectCenterKey = QStringLiteral("**TVLXEffectCenterName");
inline const QString kEffectEnabledKey = QStringLiteral("__tavoluxEffectEnabled");

// Posted before an effect leaves a key frame's list (object = the object's container, no user
// info): the canvas leaves its mask-and-centre editing of that effect.
inline const QString kEffectWillBeDeletedNotification = QStringLiteral("Tavolux_effectWillBeDeletedNotificationName");
// Posted by a sound clip around a change of its audio effects (object = the container).
inline const QString kWillAddAudioEffectNotification = QStringLiteral("Tavolux_WillAddAudioEffectNotification");

// A four-character code as the 32-bit number whose bytes, most significant first, are the
// characters ('aufx' is 0x61756678).
constexpr quint32 fourCharCode(const char (&code)[5]) {
  return (quint32(quint8(code[0])) << 24) | (quint32(quint8(code[1])) << 16) | (quint32(quint8(code[2])) << 8) |
         quint32(quint8(code[3]));
}
inline constexpr quint32 kAudioUnitTypeEffect = fourCharCode("aufx");

// The audio effect units offered to sound clips: key in the strings table "AudioFilterNames"
// and subtype, in the order the effects library lists them.
struct AudioEffectUnit {
  const char* key;
  quint32 subtype;
};
const QList<AudioEffectUnit>& audioEffectUnits();

// The image filters the effects library offers, in the order it lists them.
const QStringList& effectsLibraryFilterNames();

// ---- descriptions
QVariantMap imageEffectDescription(const QString& filterName);
// An audio effect as the effects library makes it ("name" repeats the display name, as the
// library writes it; an audio effect is never looked up or matched by it).
QVariantMap audioEffectDescription(quint32 subtype, const QString& displayName);
// The library's description of one of audioEffectUnits(), named from "AudioFilterNames".
QVariantMap audioEffectDescription(const AudioEffectUnit& unit);
bool isAudioEffect(const QVariant& description);
// The "name" of a description; empty when it has none (or is not a dictionary).
QString effectName(const QVariant& description);

// ---- stored value forms
QVariant effectNumberValue(float value);
QVariant effectColorValue(const Color& color);
// A stored colour in either form (the filter colour, or a Color); no colour for anything else.
Color colorFromEffectValue(const QVariant& value);
FilterColor filterColorFromColor(const Color& color);
Color colorFromFilterColor(const FilterColor& color);
inline const QRectF kWholeEffectMask(0, 0, 1, 1);
inline const QPointF kMiddleEffectCenter(0.5, 0.5);
QVariant effectMaskValue(const QRectF& fractions);
QVariant effectCenterValue(const QPointF& fractions);
// Readable only from their text forms, with finite numbers.
std::optional<QRectF> maskFromEffectValue(const QVariant& value);
std::optional<QPointF> centerFromEffectValue(const QVariant& value);

// ---- filter descriptions (from the filter registry, kept per filter name)
// The filter's `attributes()`; empty for a name no filter is registered under.
QVariantMap effectFilterAttributes(const QString& filterName);
bool isKnownEffectFilter(const QString& filterName);
// The description dictionary of one input; empty when the filter or the input is unknown.
QVariantMap effectAttributeDescription(const QString& attributeName, const QString& filterName);
// Its "CIAttributeClass" ("NSNumber", "CIColor", ...); empty when unknown.
QString effectAttributeClass(const QString& attributeName, const QString& filterName);
// Its "CIAttributeDefault"; null when there is none.
QVariant effectAttributeDefault(const QString& attributeName, const QString& filterName);
// The inputs of one class, keys sorted; with `localized`, each input's display name where it
// has one instead of its key.
QStringList effectAttributeNamesOfClass(const QString& className, const QString& filterName, bool localized);

// ---- inspector panels
QString propertyInspectorClassNameForEffectNamed(const QString& filterName);
QString nibNameForEffectNamed(const QString& filterName);

void installEffectSupport();

}  // namespace tvx
