// The inspector column's effects in the real editor window on the test X server, driven through
// XTest as a user does: a search typed into the effects tab, an effect added by double-clicking
// its row, its panel's slider dragged at the playhead, a transition's type switched, and the
// document saved and opened again.

#include <cmath>

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "../../../support/editor/EditorWindowFixture.h"
#include "clips/Effects.h"
#include "clips/EffectsObject.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionRectangularObject.h"
#include "composition/CompositionTransition.h"
#include "editor/controls/view/ValueControls.h"
#include "editor/inspector/view/CompositionEffectsLibraryViewController.h"
#include "editor/inspector/view/CompositionInspectorViewController.h"
#include "editor/inspector/view/CompositionObjectPropertiesViewController.h"
#include "editor/inspector/view/EffectPanels.h"
#include "editor/inspector/view/ShapeTransitionPanels.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/window/view/CompositionMainWindow.h"

namespace tvx::test {
namespace {

class InspectorColumnEndToEndTest : public EditorWindowFixture {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepareFixturePackage(QStringLiteral("Fixture.tavolux"))); }

  static CompositionInspectorViewController* inspectorPane(EditorWindowSession& session) {
    return dynamic_cast<CompositionInspectorViewController*>(session.controller()->pane(EditorPaneKind::Inspector));
  }
  // A press and release of the left button at a point of a widget.
  void click(QWidget* widget, QPoint at, int times = 1) {
    const QPoint global = widget->mapToGlobal(at);
    x.fakeMotion(global.x(), global.y());
    for (int i = 0; i < times; ++i) {
      x.fakeButton(1, true);
      x.fakeButton(1, false);
    }
    x.sync();
  }
  void typeText(const QString& text) {
    for (QChar c : text) {
      const xcb_keycode_t key = x.keycodeForKeysym(c.unicode());
      x.fakeKey(key, true);
      x.fakeKey(key, false);
    }
    x.sync();
  }
  // The button of tab `tab` clicked, until the tab shows.
  void showTab(CompositionInspectorViewController* pane, int tab) {
    QAbstractButton* button = pane->sectionButtons().value(tab);
    ASSERT_NE(button, nullptr);
    click(button, button->rect().center());
    ASSERT_TRUE(waitUntil([&] { return pane->tabView()->currentIndex() == tab; }, kOutcomeMs)) << "tab " << tab;
  }
  template <class T> static Ref<T> groupOf(CompositionInspectorViewController* pane) {
    for (const auto& g : pane->propertiesViewCtrl()->propertyControllers())
      if (auto t = std::dynamic_pointer_cast<T>(g)) return t;
    return nullptr;
  }
  static QStringList groupClasses(CompositionInspectorViewController* pane) {
    QStringList names;
    for (const auto& g : pane->propertiesViewCtrl()->propertyControllers()) names << g->className();
    return names;
  }
  // Drags the slider's handle `dx` points to the right with the button held, in four moves; a
  // pause of `pauseMs` after the second, as a user's drag takes its time.
  void dragSlider(QSlider* raw, int dx, int pauseMs = 0) {
    const QPointer<QSlider> slider(raw);
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QPoint from = slider->mapToGlobal(handle.center());
    // Each step waits until the slider has its event (a loaded machine delivers them late):
    // the press holds the handle, each move reaches the slider where it was made, the release
    // lets go.
    struct Moves : QObject {
      QPoint last;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseMove) last = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
        return false;
      }
    } moves;
    slider->installEventFilter(&moves);
    x.fakeMotion(from.x(), from.y());
    x.sync();
    x.fakeButton(1, true);
    x.sync();
    ASSERT_TRUE(waitUntil([&] { return slider && slider->isSliderDown(); }, kOutcomeMs)) << "the press did not take the handle";
    for (int step = 1; step <= 4; ++step) {
      const QPoint to(from.x() + dx * step / 4, from.y());
      x.fakeMotion(to.x(), to.y());
      x.sync();
      ASSERT_TRUE(waitUntil([&] { return !slider || moves.last == to; }, kOutcomeMs)) << "the move to " << to.x() << " did not arrive";
      if (step == 2 && pauseMs > 0) QTest::qWait(pauseMs);
      ASSERT_TRUE(slider && slider->isSliderDown()) << "the slider was taken from under the drag after move " << step;
    }
    x.fakeButton(1, false);
    x.sync();
    ASSERT_TRUE(waitUntil([&] { return !slider || !slider->isSliderDown(); }, kOutcomeMs)) << "the release did not arrive";
    ASSERT_TRUE(slider) << "the slider was taken away at the release";
    slider->removeEventFilter(&moves);
  }
};

TEST_F(InspectorColumnEndToEndTest, SearchAddAnEffectDragItsSliderSwitchATransitionSaveAndReopen) {
  const QString saved = dir.filePath(QStringLiteral("Edited.tavolux"));
  float blurAtPlayhead = 0;
  {
    EditorWindowSession session(package);
    ASSERT_TRUE(session.ok());
    CompositionMainWindow* window = session.window();
    CompositionMainWindowController* controller = session.controller();
    Ref<CompositionDocument> document = session.document();
    CompositionInspectorViewController* pane = inspectorPane(session);
    ASSERT_NE(pane, nullptr);
    Ref<CompositionBaseObject> oval = document->compositionObjectContainer()->objects().value(0);
    ASSERT_TRUE(oval);
    oval->enableAnimations();
    controller->setCurrentTime(1.0);
    controller->setSelectedObjects({oval}, false);
    ASSERT_NO_FATAL_FAILURE(focus(window));

    // The effects tab: "blur" typed into its search field.
    showTab(pane, 2);
    auto* library = dynamic_cast<CompositionEffectsLibraryViewController*>(pane->tabController(2));
    ASSERT_NE(library, nullptr) << "the effects tab has no library";
    QLineEdit* search = library->effectsSearchField();
    click(search, search->rect().center());
    ASSERT_TRUE(waitUntil([&] { return search->hasFocus(); }, kOutcomeMs));
    typeText(QStringLiteral("blur"));
    ASSERT_TRUE(waitUntil([&] { return search->text() == "blur"; }, kOutcomeMs)) << search->text().toStdString();
    inspector::EffectsLibraryModel* model = library->model();
    const QModelIndex filters = model->index(0, 0);
    ASSERT_EQ(model->rowCount(filters), 2);  // Gaussian Blur, Zoom Blur
    EXPECT_EQ(model->rowCount(model->index(1, 0)), 0);
    QTreeView* outline = library->effectsOutlineView();
    outline->expand(filters);
    const QModelIndex gaussian = model->index(0, 0, filters);
    EXPECT_EQ(gaussian.data().toString(), "Gaussian Blur");
    session.screenshots(QStringLiteral("effects-tab"));

    // A double click on its row adds it at the playhead.
    outline->scrollTo(gaussian);
    click(outline->viewport(), outline->visualRect(gaussian).center(), 2);
    ASSERT_TRUE(waitUntil([&] { return ObjectEffects(*oval).hasEffectsAtTime(CompositionTime(1.0)); }, kOutcomeMs))
        << "the double click added no effect";
    QStringList names;
    for (const QVariant& e : ObjectEffects(*oval).effectsAtTime(CompositionTime(1.0))) names << effectName(e);
    EXPECT_EQ(names, QStringList{"CIGaussianBlur"});

    // Its panel in the properties tab; its slider dragged at another time makes a key frame there.
    showTab(pane, 1);
    ASSERT_TRUE(waitUntil([&] { return groupOf<SimpleEffectOneValueViewController>(pane) != nullptr; }, kOutcomeMs))
        << groupClasses(pane).join(", ").toStdString();
    controller->setCurrentTime(2.5);
    // The inspector checks the key frame again a tenth of a second after a time change and may
    // rebuild the effect groups then.
    QTest::qWait(300);
    ASSERT_TRUE(waitUntil([&] { return pane->propertiesViewCtrl()->pendingStateChecks() == 0; }, kOutcomeMs));
    const auto blurSlider = [&]() -> FloatSlider* {
      auto panel = groupOf<SimpleEffectOneValueViewController>(pane);
      return panel ? panel->valueSliders().value(0) : nullptr;
    };
    ASSERT_NE(blurSlider(), nullptr);
    EXPECT_EQ(groupOf<SimpleEffectOneValueViewController>(pane)->currentTime(), 2.5);
    pane->propertiesViewCtrl()->scrollView()->ensureWidgetVisible(blurSlider());
    QTest::qWait(100);
    const qsizetype keyFrames = oval->states().size();
    const float before = oval->floatForEffectNamed("CIGaussianBlur", "inputRadius", CompositionTime(2.5));
    session.screenshots(QStringLiteral("properties-tab"));
    QPointer<FloatSlider> slider = blurSlider();
    ASSERT_NE(slider, nullptr);
    // The drag lasts longer than the inspector waits before it checks the key frame again (a
    // tenth of a second): the panel under the mouse must stay until the release.
    ASSERT_NO_FATAL_FAILURE(dragSlider(slider, 40, 400));
    // The drag's values reach the model one after another: wait for the last, the one the
    // slider ends on.
    ASSERT_TRUE(waitUntil(
        [&] {
          const float now = oval->floatForEffectNamed("CIGaussianBlur", "inputRadius", CompositionTime(2.5));
          return now != before && slider && std::abs(slider->floatValue() - now) <= 0.05f;
        },
        kOutcomeMs))
        << "the slider drag changed nothing, or the model did not end on the slider's value";
    blurAtPlayhead = oval->floatForEffectNamed("CIGaussianBlur", "inputRadius", CompositionTime(2.5));
    EXPECT_GT(blurAtPlayhead, before);
    EXPECT_EQ(oval->states().size(), keyFrames + 1);
    EXPECT_NEAR(oval->states().last()->time().seconds(), 2.5, 1e-9);
    ASSERT_NE(blurSlider(), nullptr);
    EXPECT_NEAR(blurSlider()->floatValue(), blurAtPlayhead, 0.05);

    // A transition between two clips: its type switched from page curl to ripple.
    auto container = document->compositionObjectContainer();
    auto clip = [&](double start, double end) {
      auto o = alloc<CompositionRectangularObject>();
      o->initWithCompositionObjectsContainer(container);
      o->setStartTimeEndTime(CompositionTime(start), CompositionTime(end));
      o->setRectForTime(Rect(0, 0, 64, 48), CompositionTime(start));
      container->addObject(o);
      return o;
    };
    auto from = clip(5, 10), to = clip(8, 12);
    to->setContainerTrack(from->containerTrack());
    auto transition = alloc<CompositionTransition>();
    transition->initWithStartObjectAndEndObject(from, to, container);
    transition->setContainerTrack(from->containerTrack());
    container->addObjectAndAssignFreeTrackID(transition, false);
    transition->setupTimes();
    transition->setTransitionType(CompositionTransition::kPageCurl);
    controller->setCurrentTime(9);
    controller->setSelectedObjects({transition}, false);
    ASSERT_TRUE(waitUntil([&] { return groupOf<CurlTransitionPropertiesViewController>(pane) != nullptr; }, kOutcomeMs))
        << groupClasses(pane).join(", ").toStdString();
    QComboBox* popup = groupOf<TransitionPropertiesViewController>(pane)->transitionTypePopup();
    ASSERT_NE(popup, nullptr);
    pane->propertiesViewCtrl()->scrollView()->ensureWidgetVisible(popup);
    QTest::qWait(50);
    click(popup, popup->rect().center());
    ASSERT_TRUE(waitUntil([&] { return popup->view()->isVisible(); }, kOutcomeMs)) << "the pop-up did not open";
    QAbstractItemView* items = popup->view();
    click(items->viewport(), items->visualRect(items->model()->index(CompositionTransition::kRipple, 0)).center());
    ASSERT_TRUE(waitUntil([&] { return transition->transitionType() == CompositionTransition::kRipple; }, kOutcomeMs));
    ASSERT_TRUE(waitUntil([&] { return groupOf<RippleTransitionPropertiesViewController>(pane) != nullptr; }, kOutcomeMs));
    EXPECT_EQ(groupOf<CurlTransitionPropertiesViewController>(pane), nullptr);
    EXPECT_EQ(controller->selectedObjects(), QList<Ref<CompositionBaseObject>>{transition});
    session.screenshots(QStringLiteral("transition"));

    DocumentError error;
    ASSERT_TRUE(document->saveToURL(saved, SaveOperation::SaveAs, &error))
        << error.localizedFailureReason.toStdString();
  }
  EditorWindowSession reopened(saved);
  ASSERT_TRUE(reopened.ok());
  Ref<CompositionBaseObject> oval = reopened.document()->compositionObjectContainer()->objects().value(0);
  ASSERT_TRUE(oval);
  QStringList names;
  for (const QVariant& e : ObjectEffects(*oval).effectsAtTime(CompositionTime(2.5))) names << effectName(e);
  EXPECT_EQ(names, QStringList{"CIGaussianBlur"});
  EXPECT_NEAR(oval->floatForEffectNamed("CIGaussianBlur", "inputRadius", CompositionTime(2.5)), blurAtPlayhead, 1e-4);
}

}  // namespace
}  // namespace tvx::test
