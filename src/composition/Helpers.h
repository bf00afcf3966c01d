#pragma once
// Small services on the foundation types that the model, the effect code and the views share:
// filtering and copying lists and maps, colour conversions, file names from user text, a
// file's type, time texts for the timeline and the inspectors, an extension-list test, a
// display's name and moving a file to the trash. None of them keeps state.

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

#include "platform/foundation/Object.h"
#include "platform/graphics/Color.h"
#include "platform/imaging/FilterTypes.h"

namespace tvx {

// The index answered when nothing is found.
inline constexpr qsizetype kNotFound = -1;

// Objects that can make an independent copy of themselves. The deep copies below copy an
// element when it can be copied: a typed list through the element class's own `copy()`, a
// variant list through this interface; other elements are taken as they are.
class Copying {
 public:
  virtual ~Copying() = default;
  virtual ObjectRef copyObject() const = 0;
};

// ---- lists ---------------------------------------------------------------------------------------

// The receiver itself (the same shared list) when `other` is empty; otherwise a new list
// without every element equal to an element of `other` (all occurrences, order kept).
template <class T> QList<T> arrayByRemovingObjectsFromArray(const QList<T>& receiver, const QList<T>& other) {
  if (other.isEmpty()) return receiver;
  QList<T> out;
  out.reserve(receiver.size());
  for (const T& e : receiver)
    if (!other.contains(e)) out.append(e);
  return out;
}

// Index of the first element equal to `object` (equality, not identity); kNotFound when none.
template <class T> qsizetype indexOfObjectThatIsEqualButNotNecessarilyTheSame(const QList<T>& list, const T& object) {
  return list.indexOf(object);
}

// The elements that are (are not) objects of the class or a subclass, order kept.
QVariantList objectsOfKind(const QVariantList& list, const ClassInfo& cls);
QVariantList objectsNotOfKind(const QVariantList& list, const ClassInfo& cls);
template <class T> QList<Ref<T>> objectsOfKind(const QList<Ref<T>>& list, const ClassInfo& cls) {
  QList<Ref<T>> out;
  for (const Ref<T>& e : list)
    if (e && e->isKindOfClass(cls)) out.append(e);
  return out;
}
template <class T> QList<Ref<T>> objectsNotOfKind(const QList<Ref<T>>& list, const ClassInfo& cls) {
  QList<Ref<T>> out;
  for (const Ref<T>& e : list)
    if (!e || !e->isKindOfClass(cls)) out.append(e);
  return out;
}

// One level deep: each element that can be copied is replaced by its copy, the others are
// taken as they are. A nested list or map is taken as a value: its own elements are shared.
QVariantList mutableDeepCopy(const QVariantList& list);
QVariantList deepCopy(const QVariantList& list);
QVariantMap mutableDeepCopy(const QVariantMap& map);
template <class T> QList<Ref<T>> mutableDeepCopy(const QList<Ref<T>>& list) {
  QList<Ref<T>> out;
  out.reserve(list.size());
  for (const Ref<T>& e : list) {
    if constexpr (requires { e->copy(); }) {
      if (e) {
        Ref<T> copy = std::dynamic_pointer_cast<T>(e->copy());
        out.append(copy ? copy : e);
        continue;
      }
    } else if (auto* c = dynamic_cast<const Copying*>(e.get())) {
      if (Ref<T> copy = std::dynamic_pointer_cast<T>(c->copyObject())) {
        out.append(copy);
        continue;
      }
    }
    out.append(e);
  }
  return out;
}
template <class T> QList<Ref<T>> deepCopy(const QList<Ref<T>>& list) { return mutableDeepCopy(list); }

// ---- colours -------------------------------------------------------------------------------------

// The colour blended 0.00001 with pure red: an RGB colour whose components can be read.
Color rgbColor(const Color& color);
// Blended 0.0001 with white, then device RGB with red and blue exchanged (green, alpha kept).
Color colorBySwappingRedAndBlue(const Color& color);
// Device RGB of the colour's red, green and blue with the given alpha.
Color colorWithAlpha(const Color& color, float alpha);
// The colour (blended 0.00001 with red) moved by the four amounts in hue, saturation,
// brightness and alpha, as a calibrated colour; grey when the colour has no RGB form.
Color colorByAddingHue(const Color& color, float hue, float saturation, float brightness, float alpha);

// The filter layer's colour of `rgbColor`'s red, green and blue, alpha 1.
FilterColor ciColor(const Color& color);
// Device RGB of the filter colour's red, green and blue with alpha 1 (its alpha is not read).
Color colorFromCIColor(const FilterColor& color);

// ---- strings and files ---------------------------------------------------------------------------

// Leading "." removed (repeatedly), then leading "~" (repeatedly), every "/" replaced by "-".
QString validFileName(const QString& text);
// The text equals its valid form and is not empty.
bool isValidFilename(const QString& text);
// While `string` begins with `prefix`, removes that many characters from its start. An empty
// prefix removes nothing.
void removeFromBeginningOf(const QString& prefix, QString& string);
// The content type of the file at the path, as a MIME type name ("image/png",
// "video/quicktime", "inode/directory", ...); a null string when no file is there.
QString typeOfFile(const QString& path);
// Whether a content type (a MIME name as typeOfFile answers) is of the given kind, named by
// a uniform type identifier ("public.image", "public.movie", "public.audio", "public.folder",
// ...) or by a MIME name (matched with MIME inheritance).
bool typeConformsTo(const QString& type, const QString& kind);

// ---- time texts ----------------------------------------------------------------------------------

// "-" for negative times, then "%02d:%02d:%02d" of hours, minutes and whole seconds of the
// floored magnitude (−1.5 s shows as 2 s); with `shortForm` and no hours "%02d:%02d".
QString hoursMinutesSecondsFromTime(double seconds, bool shortForm);
// "%02d:%02d:%02d.%02d": hours, minutes, seconds and hundredths, each truncated towards zero
// (negative times show their signs inside the fields).
QString hoursMinutesSecondsFramesFromTime(double seconds);

// ---- platform ------------------------------------------------------------------------------------

// Whether `name` stands as a whole blank-separated word in the extension list. A name that is
// empty or holds a blank gives false.
bool queryExtensionOpenGL(const char* extensions, const char* name);
// The product name of the display, or a null string when it has none, is not connected or the
// program registered no screen service.
QString screenNameForDisplay(quint32 displayId);
// Moves the file or folder to the user's trash; false (no message) when that fails.
bool moveToTrash(const QString& path);

}  // namespace tvx
