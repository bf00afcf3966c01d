// The objects container's own copies of the styles its objects use: made on demand when an
// object gets a style that is neither built-in nor already a copy, and dropped again when no
// object needs them. Movie clips are told by class name ("CompositionMovieTrackObject"): their
// click style is their "mouseVisualization" and their keystroke style the metadata entry
// "modifierTextVisualization".

#include <QSet>

#include "clips/MouseVisualization.h"
#include "clips/TextVisualization.h"
#include "composition/CompositionBaseObject.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionTextObject.h"

namespace tvx {

namespace {

template <class T, class Controller>
Ref<T> projectCopyFor(const Ref<T>& style, QList<ObjectRef>& list) {
  if (!style) return nullptr;
  if (style->isProjectCopy() || style->isTavoluxOwn()) return style;
  if (auto found = std::dynamic_pointer_cast<T>(
          CompositionObjectsContainer::visualizationWithOriginalVisualizationUID(style->uid(), list)))
    return found;
  auto copy = std::dynamic_pointer_cast<T>(Controller::sharedInstance()->projectCopyOfVisualization(style));
  if (!copy) return nullptr;
  list.append(copy);
  return copy;
}

void addOnce(QList<ObjectRef>& inUse, const ObjectRef& style) {
  if (style && !inUse.contains(style)) inUse.append(style);
}

// Keeps the elements of `list` that are in use, or copies of a style in use; sorted by name.
void keepInUse(QList<ObjectRef>& list, QList<ObjectRef> inUse) {
  QSet<QString> uids;
  for (const ObjectRef& o : inUse)
    if (auto s = std::dynamic_pointer_cast<BaseVisualization>(o)) uids.insert(s->uid());
  for (const ObjectRef& o : list) {
    auto s = std::dynamic_pointer_cast<BaseVisualization>(o);
    if (s && !s->originalVisualizationUID().isNull() && uids.contains(s->originalVisualizationUID())) addOnce(inUse, o);
  }
  QList<ObjectRef> kept;
  for (const ObjectRef& o : list)
    if (inUse.contains(o)) kept.append(o);
  std::stable_sort(kept.begin(), kept.end(), [](const ObjectRef& a, const ObjectRef& b) {
    auto sa = std::dynamic_pointer_cast<BaseVisualization>(a);
    auto sb = std::dynamic_pointer_cast<BaseVisualization>(b);
    return sa && sb && sa->name().compare(sb->name()) < 0;
  });
  list = kept;
}

}  // namespace

Ref<TextVisualization> CompositionObjectsContainer::projectTextVisualizationForVisualization(
    const Ref<TextVisualization>& style) {
  return projectCopyFor<TextVisualization, TextVisualizationController>(style, projectTextVisualizations_);
}

Ref<MouseVisualization> CompositionObjectsContainer::projectMouseVisualizationForVisualization(
    const Ref<MouseVisualization>& style) {
  return projectCopyFor<MouseVisualization, MouseVisualizationController>(style, projectMouseVisualizations_);
}

ObjectRef CompositionObjectsContainer::visualizationWithOriginalVisualizationUID(const QString& uid,
                                                                                const QList<ObjectRef>& list) {
  ObjectRef found;
  for (const ObjectRef& o : list) {
    auto s = std::dynamic_pointer_cast<BaseVisualization>(o);
    if (!s || s->originalVisualizationUID() != uid) continue;
    if (found) return nullptr;  // several copies of one style: none is the copy
    found = o;
  }
  return found;
}

void CompositionObjectsContainer::recacheVisualizations() {
  QList<ObjectRef> textInUse;
  QList<ObjectRef> mouseInUse;
  const QString movieClip = QStringLiteral("CompositionMovieTrackObject");
  // The objects and the clips that depend on them (which are not in the list themselves).
  ObjectList all;
  for (const auto& o : objects_) {
    all.append(o);
    for (const auto& d : o->dependentTracks())
      if (d && !objects_.contains(d)) all.append(d);
  }
  for (const auto& o : all) {
    if (!o->isKindOfClass(movieClip)) continue;
    addOnce(textInUse, objectFromVariant<TextVisualization>(o->metaDataObjectForKey(QStringLiteral("modifierTextVisualization"))));
  }
  for (const auto& o : all)
    if (auto text = std::dynamic_pointer_cast<CompositionTextObject>(o)) addOnce(textInUse, text->textVisualization());
  for (const auto& o : all) {
    if (!o->isKindOfClass(movieClip) || !o->objectClass().property(QStringLiteral("mouseVisualization"))) continue;
    addOnce(mouseInUse, objectFromVariant<MouseVisualization>(o->valueForKey(QStringLiteral("mouseVisualization"))));
  }
  keepInUse(projectTextVisualizations_, textInUse);
  keepInUse(projectMouseVisualizations_, mouseInUse);
}

}  // namespace tvx
