#pragma once
// Animation groups: ready-made short animations (fade in, slide out, spin, ...) applied to a
// visible object as key frames. A group is a preset dictionary:
//   "Name"           string, shown through the strings table "AnimationNames"
//   "InsertionTime"  integer: 0 the steps follow the object's start, 1 they precede its end,
//                    3 they follow the time given with the request
//   "Steps"          array of step dictionaries, in any order:
//     "Time"      seconds from the insertion point (towards earlier times for 1)
//     "Alpha"     optional factor for the opacity of the step's key frame
//     "Rect"      optional "{{x, y}, {w, h}}": the origin shifts the key frame's rect by
//                 fractions of the canvas size (x of the width, y of the height); the size is
//                 not read
//     "Scale"     optional factor for the object's size at the step
//     "Rotation"  optional degrees added to the key frame's rotation
// The presets ship in the resource "Animations.plist": an array of categories (dictionaries with
// "Name" and "Animations", the list of presets); categories 0, 1 and 2 are the out, in and other
// animations.

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "composition/CompositionTime.h"

namespace tvx {

class CompositionRectangularObject;

// The composition time of a step: InsertionTime 0 → snap start + Time, 1 → snap end − Time,
// 3 → t + Time; any other value logs "Animation Group Time could not be determined" and
// answers t.
CompositionTime timeForAnimationGroupStep(const CompositionRectangularObject& object, const QVariantMap& preset,
                                          const QVariantMap& step, CompositionTime t);

// In one undo step: switches animation on when it is off; makes one key frame per step (the
// key frame at exactly the step's time, else a copy of the state the values there come from,
// placed at that time), in "Time" order (descending for InsertionTime 1); then changes each key
// frame by its step's Alpha, Rect, Scale and Rotation, in this order; then invalidates the
// object. A step whose time lies outside the object (a key frame cannot be placed there) is
// left out and logged. Nothing for an object that does not accept animation groups.
void addAnimationGroupFromDictionary(CompositionRectangularObject& object, const QVariantMap& preset,
                                     CompositionTime t);

// The categories of the resource "Animations.plist" (or of the file at `path`), keeping only
// presets whose "Steps" are dictionaries with a finite "Time"; empty with `error` set when the
// file is missing or not an array of categories.
QVariantList animationGroupCategories(QString* error = nullptr);
QVariantList animationGroupCategoriesFromFile(const QString& path, QString* error = nullptr);

}  // namespace tvx
