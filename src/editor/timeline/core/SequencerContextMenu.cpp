/*
 * Builds the timeline's context menu for one click and supplies the actions its items run later.
 * The view is settled first (playback stopped, the press replayed, the rubber band ended), and
 * only then is the selection read that decides which items appear. The actions hold the document
 * weakly and look up its window again when chosen, so they work on the state of that moment and do
 * not themselves keep the document alive. Titles stay string-table keys until localizeTitles
 * replaces them as a separate last step.
 */
#include "editor/timeline/core/SequencerContextMenu.h"

#include "composition/CompositionBaseObject.h"
#include "composition/CompositionBaseState.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionUndoManager.h"
#include "editor/timeline/core/SequencerViewState.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/window/core/DocumentEditingActions.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx::timeline {

namespace {

using ObjectList = QList<Ref<CompositionBaseObject>>;
using StateList = QList<Ref<CompositionBaseState>>;

bool isTransition(const CompositionBaseObject& o) { return o.isKindOfClass(QStringLiteral("CompositionTransition")); }
bool isAudio(const CompositionBaseObject& o) { return o.isKindOfClass(QStringLiteral("CompositionAudioTrackObject")); }
// Being rectangular is not enough for the animation items: the caller rules out sound clips with
// isAudio as well, so the two tests have to stay together there.
bool isVisibleKind(const CompositionBaseObject& o) {
  return o.isKindOfClass(QStringLiteral("CompositionRectangularObject"));
}

// The cast gives null both when the document has no window controller and when it has one of
// another class, so callers need a single test for either case.
std::shared_ptr<CompositionMainWindowController> windowOf(const CompositionDocument& document) {
  return std::dynamic_pointer_cast<CompositionMainWindowController>(document.compositionMainWindowController());
}

MenuItemDescription item(const QString& title, const void* target, MenuAction action) {
  MenuItemDescription i;
  i.title = title;
  i.target = target;
  i.action = std::move(action);
  return i;
}

// Runs `change` on the document's window controller within one undo group.
MenuAction onWindow(const WeakRef<CompositionDocument>& weak,
                    std::function<void(CompositionDocument&, CompositionMainWindowController&)> change) {
  // The group lives until the end of the call, so whatever `change` does to several objects falls
  // into one undo step. It is opened only once document and window are known to exist.
  return [weak, change](const MenuItemDescription&) {
    const auto document = weak.lock();
    const auto window = document ? windowOf(*document) : nullptr;
    if (!window) return;
    UndoGrouping group(document->undoManager());
    change(*document, *window);
  };
}

// Runs `change` on each of the key frames within one undo group.
MenuAction onKeyFrames(const WeakRef<CompositionDocument>& weak, const StateList& keyFrames,
                       std::function<void(CompositionBaseObject&, CompositionBaseState&)> change) {
  // The key frames are turned into weak references, so the action does not keep them alive. One
  // that has gone by the time the item is chosen, or that no longer belongs to an object, is
  // skipped and the rest are still changed.
  QList<WeakRef<CompositionBaseState>> held(keyFrames.cbegin(), keyFrames.cend());
  return [weak, held, change](const MenuItemDescription&) {
    const auto document = weak.lock();
    UndoGrouping group(document ? document->undoManager() : nullptr);
    for (const auto& w : held) {
      const auto k = w.lock();
      const auto object = k ? k->baseObject() : nullptr;
      if (object) change(*object, *k);
    }
  };
}

}  // namespace

// Defined here and not in the header because the header only forward-declares SequencerViewState.
void SequencerContextMenuHost::stopRubberBand() { state().isInDragSelection = false; }

std::optional<MenuDescription> SequencerContextMenu::menuForEvent(std::optional<Point> p) {
  const auto document = host_.document();
  const auto window = document ? windowOf(*document) : nullptr;
  if (!window) return std::nullopt;
  auto& s = host_.state();
  const SequencerGeometry g(host_.pixelsPerSecond());

  // The order matters from here on: the replayed press may change the selected objects and key
  // frames, so both are read after it. Ending the rubber band afterwards keeps the press from
  // leaving one running, as no drag follows.
  if (window->isPlaying()) window->stopPlay();
  if (p) host_.pressAt(*p);
  host_.stopRubberBand();
  host_.setNeedsDisplay();

  ObjectList S = window->selectedObjects();
  const StateList keyFrames = s.selectedStates.live();
  // Without a point this stays false, so the menu key brings up the object items but not those for
  // key frames.
  bool keyFrameHit = false;
  if (p) {
    for (const auto& k : keyFrames)
      if (g.rectForState(*k).contains(*p)) {
        keyFrameHit = true;
        break;
      }
    // A hit on a selected key frame leaves the object selection alone. Otherwise the point has to
    // lie on the body of a selected object; failing that, the object under it becomes the whole
    // selection, and where there is none the selection is emptied and no menu is shown.
    if (!keyFrameHit) {
      const bool onSelected = std::any_of(S.cbegin(), S.cend(), [&](const Ref<CompositionBaseObject>& o) {
        return o && g.rectForObject(*o, true).contains(*p);
      });
      if (!onSelected) {
        const auto container = document->compositionObjectContainer();
        const auto under = container ? g.objectAtPoint(*container, *p, true) : nullptr;
        window->setSelectedObjects(under ? ObjectList{under} : ObjectList{});
        host_.setNeedsDisplay();
        if (!under) return std::nullopt;
        S = {under};
      }
    }
  }
  // Null entries go before the count is taken, because the tests below dereference each entry and
  // n decides between the items for one object and those for several.
  S.removeAll(nullptr);
  const qsizetype n = S.size();
  const double t = window->currentTimeSeconds();
  const WeakRef<CompositionDocument> weak = document;
  const void* view = &host_;
  const void* doc = document.get();

  MenuDescription menu;
  // Animation and revert.
  const bool animatable = n > 0 && std::all_of(S.cbegin(), S.cend(), [](const Ref<CompositionBaseObject>& o) {
                            return isVisibleKind(*o) && !isAudio(*o);
                          });
  if (animatable) {
    // With one animated and one unanimated clip anyOn is true, so the item offered is "Disable"
    // and it turns both off.
    const bool anyOn = std::any_of(S.cbegin(), S.cend(), [](const auto& o) { return o->isAnimationEnabled(); });
    if (!anyOn)
      menu.items.append(item(kEnableAnimationsMenuTitle, view, onWindow(weak, [](auto&, auto& w) {
                               for (const auto& o : w.selectedObjects())
                                 if (o) o->enableAnimations();
                             })));
    else
      menu.items.append(item(kDisableAnimationsMenuTitle, view, onWindow(weak, [](auto&, auto& w) {
                               for (const auto& o : w.selectedObjects())
                                 if (o) o->disableAnimations();
                             })));
    menu.items.append(item(kRevertMenuTitle, doc, onWindow(weak, [](auto&, auto& w) { editing::revertAll(w); })));
  }

  // The objects.
  if (n > 0 && !keyFrameHit) {
    // The action takes the window's selection when it is chosen, not the list S the menu was built
    // from.
    menu.items.append(item(kRemoveObjectMenuTitle, view, [weak](const MenuItemDescription&) {
      const auto document = weak.lock();
      if (const auto w = document ? windowOf(*document) : nullptr) editing::removeSelectedObjects(*w);
    }));
    const CompositionTime at(t);
    // The playhead time read while building decides only whether the item appears. Transitions are
    // left out of the test, so a selection made up of transitions alone does not offer a split.
    if (std::any_of(S.cbegin(), S.cend(), [at](const auto& o) { return !isTransition(*o) && o->canBeSplitAtGlobalTime(at); }))
      menu.items.append(item(kSplitObjectsMenuTitle, doc, [weak](const MenuItemDescription&) {
        const auto document = weak.lock();
        if (const auto w = document ? windowOf(*document) : nullptr) editing::split(*w);
      }));
  }

  // The selected key frames.
  const bool onlyTheNoneState = keyFrames.size() == 1 && keyFrames.first()->baseObject() &&
                                keyFrames.first()->baseObject()->noneAnimationState() == keyFrames.first();
  // The "none" state blocks these items only when it is the sole selected key frame; selected
  // together with others it does not.
  if (!keyFrames.isEmpty() && keyFrameHit && !onlyTheNoneState) {
    // This action captures `this` to reach the host, so the menu must not be used after the
    // SequencerContextMenu is gone. The key frame selection is cleared once the states are
    // removed, since it would otherwise still name them.
    menu.items.append(item(kRemoveStateMenuTitle, view, [this, weak, keyFrames](const MenuItemDescription& i) {
      onKeyFrames(weak, keyFrames, [](CompositionBaseObject& o, CompositionBaseState& k) { o.removeState(&k); })(i);
      host_.state().selectedStates.clear();
      host_.setNeedsDisplay();
    }));
    // One disabled key frame among three makes anyDisabled true, so the item reads "Enable" and
    // `off` is false: all three end up enabled. Only when none is disabled does the item disable
    // them.
    const bool anyDisabled = std::any_of(keyFrames.cbegin(), keyFrames.cend(), [](const auto& k) { return k->isDisabled(); });
    menu.items.append(item(anyDisabled ? kEnableAllStatesMenuTitle : kDisableAllStatesMenuTitle, view,
                           onKeyFrames(weak, keyFrames, [off = !anyDisabled](CompositionBaseObject&, CompositionBaseState& k) {
                             k.setDisabled(off);
                           })));
  }

  if (n == 1 && !keyFrameHit) {
    const auto& o = S.first();
    // The clip travels with the item as its represented object, and the action reads it back from
    // there, so a later change of selection does not redirect it.
    if (o->hasDependentTracks()) {
      menu.addSeparator();
      MenuItemDescription separate = item(kSeparateDependentClipsMenuTitle, view, [weak](const MenuItemDescription& i) {
        const auto document = weak.lock();
        const auto container = document ? document->compositionObjectContainer() : nullptr;
        if (auto owner = std::dynamic_pointer_cast<CompositionBaseObject>(i.representedObject); owner && container)
          container->separateDependentTracksOfTrack(owner);
      });
      separate.representedObject = o;
      menu.items.append(separate);
    }
    // The playhead is a time in the composition, while key frames are placed in the object's own
    // time, hence the conversion before asking.
    if (o->isAnimationEnabled() && o->canCreateStateAtTime(o->objectTimeFor(CompositionTime(t)))) {
      menu.addSeparator();
      MenuItemDescription add = item(kAddKeyFrameMenuTitle, view, [weak](const MenuItemDescription& i) {
        const auto document = weak.lock();
        const auto w = document ? windowOf(*document) : nullptr;
        auto object = std::dynamic_pointer_cast<CompositionBaseObject>(i.representedObject);
        if (!w || !object) return;
        // The playhead may have moved since the menu was built, so its time is converted and
        // checked again before the undo group is opened; a refused time thus opens no group.
        const ObjectTime r = object->objectTimeFor(CompositionTime(w->currentTimeSeconds()));
        if (!object->canCreateStateAtTime(r)) return;
        UndoGrouping group(document->undoManager());
        // The new state gets its time before it is handed to the object, so it is added at its
        // final place.
        if (auto k = object->createNewStateForTime(r)) {
          k->setTime(r);
          object->addNewState(k);
        }
      });
      add.representedObject = o;
      menu.items.append(add);
    }
  }

  // The user default is read each time a menu is built, so switching it takes effect at the next
  // click.
  if (UserDefaults::standardUserDefaults().boolForKey(kOffersDebugMenuKey)) {
    menu.addSeparator();
    menu.items.append(item(kPrintDebugInfoMenuTitle, view, [weak](const MenuItemDescription&) {
      const auto document = weak.lock();
      const auto container = document ? document->compositionObjectContainer() : nullptr;
      if (!container) return;
      QStringList lines;
      for (const auto& o : container->allObjects())
        if (o) lines << o->description();
      logLine(QStringLiteral("objects:\n%1").arg(lines.join(QLatin1Char('\n'))));
    }));
  }
  return menu;
}

void SequencerContextMenu::localizeTitles(MenuDescription& menu) {
  // Run this once on a menu: a second pass would look up the already translated titles as if they
  // were keys.
  for (MenuItemDescription& i : menu.items)
    if (!i.isSeparator && i.title != kPrintDebugInfoMenuTitle) i.title = localizedString(i.title, QStringLiteral("Localizable"), QString(""));
}

}  // namespace tvx::timeline
