// A key frame's effects pop-over on the real editor window under the test X server, made by its
// class name as the timeline makes it: a row dragged with the real mouse, an effect deleted with
// its row's delete button (and the puff), Ctrl+Z typed into the pop-over undoing in the
// document, and the pop-over closing on Escape, when it loses the keyboard or when its editor
// window closes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <thread>

#include "../../../support/editor/EditorWindowFixture.h"
#include "clips/Effects.h"
#include "clips/EffectsState.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionUndoManager.h"
#include "editor/inspector/view/CompositionEffectsInspectorWindow.h"
#include "editor/window/view/CompositionMainWindow.h"
#include "platform/ui/ScreenCoordinates.h"

namespace tvx::test {
namespace {

QStringList namesOf(const QVariantList& effects) {
  QStringList names;
  for (const QVariant& e : effects) names << effectName(e);
  return names;
}

class EffectsPopoverWindowTest : public EditorWindowFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(prepareFixturePackage(QStringLiteral("Fixture.tavolux")));
    installEffectSupport();
    ASSERT_NO_FATAL_FAILURE(openSession(session));
    oval = session->document()->compositionObjectContainer()->objects().value(0);
    ASSERT_TRUE(oval);
    state = oval->noneAnimationState();
    QVariantList effects;
    for (const char* name : {"CIGaussianBlur", "CIBloom", "CIColorControls"})
      effects << imageEffectDescription(QString::fromLatin1(name));
    StateEffects(*state).setEffects(effects);
    QTest::qWait(1);
    focus(window);
  }
  void TearDown() override {
    if (popover) popover->closeCurrentInspector(nullptr);
    session.reset();
  }

  // Opens the pop-over by its class name at the middle of the editor window, as the timeline does.
  void open() {
    const QPoint middle = window->mapToGlobal(window->rect().center());
    const Point at = screen::fromQt(middle);
    popover = qobject_cast<CompositionEffectsInspectorWindow*>(PXInspectorWindow::createWindowNamed(
        QStringLiteral("CompositionEffectsInspectorWindow"), window, at, 2, toVariant(state)));
    ASSERT_TRUE(popover);
    popover->addAsChildToWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover.data(), kOutcomeMs));
    focus(popover);
  }
  QPoint cell(int row, int column) const {
    QTableView* table = popover->effectsTable();
    return table->viewport()->mapToGlobal(table->visualRect(table->model()->index(row, column)).center());
  }
  std::unique_ptr<EditorWindowSession> session;
  Ref<CompositionBaseObject> oval;
  Ref<CompositionBaseState> state;
  QPointer<CompositionEffectsInspectorWindow> popover;
};

TEST_F(EffectsPopoverWindowTest, DragReordersDeleteRemovesWithAPuffAndCtrlZUndoesInTheDocument) {
  open();
  ASSERT_EQ(popover->effectsTable()->model()->rowCount(), 3);
  EXPECT_EQ(popover->document(), session->document().get());

  // The last row dragged onto the first lands above it. The drag runs its own event loop until
  // the button is released, so the pointer is moved from a thread of its own.
  const QPoint from = cell(2, 0), to = cell(0, 0);
  std::thread hand([from, to] {
    XClient input;
    input.fakeMotion(from.x(), from.y());
    input.fakeButton(1, true);
    input.sync();
    for (int step = 1; step <= 10; ++step) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      input.fakeMotion(from.x() + (to.x() - from.x()) * step / 10, from.y() + (to.y() - from.y()) * step / 10);
      input.sync();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    input.fakeButton(1, false);
    input.sync();
  });
  const bool moved =
      waitUntil([&] { return namesOf(state->effects()).first() == "CIColorControls"; }, kOutcomeMs);
  hand.join();
  ASSERT_TRUE(moved) << namesOf(state->effects()).join(',').toStdString();
  EXPECT_EQ(namesOf(state->effects()), QStringList({"CIColorControls", "CIGaussianBlur", "CIBloom"}));
  QTest::qWait(1);  // the drag's undo group closes with this pass

  // The name column does nothing; the delete column removes that row's effect with the puff.
  input.click(cell(1, 0));
  EXPECT_EQ(state->countOfEffects(), 3);
  input.click(cell(1, 1));
  ASSERT_TRUE(waitUntil([&] { return state->countOfEffects() == 2; }, kOutcomeMs));
  EXPECT_EQ(namesOf(state->effects()), QStringList({"CIColorControls", "CIBloom"}));
  bool puffed = false;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("disappearingItemAnimation")) puffed = true;
  EXPECT_TRUE(puffed) << "no puff was shown";
  EXPECT_EQ(popover->effectsTable()->model()->rowCount(), 2);
  const QRect frame = popover->frameGeometry();
  QDir().mkpath(QStringLiteral(TAVOLUX_SCREENSHOT_DIR));
  QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
      .save(QDir(QStringLiteral(TAVOLUX_SCREENSHOT_DIR)).filePath(QStringLiteral("effects-popover.png")));
  QTest::qWait(1);

  // Ctrl+Z typed into the pop-over undoes the deletion, then the drag, in the document.
  for (int i = 0; i < 2; ++i) input.tapWith(kKeysymControl, kKeysymZ);
  ASSERT_TRUE(waitUntil([&] { return namesOf(state->effects()).first() == "CIGaussianBlur"; }, kOutcomeMs))
      << namesOf(state->effects()).join(',').toStdString();
  EXPECT_EQ(namesOf(state->effects()), QStringList({"CIGaussianBlur", "CIBloom", "CIColorControls"}));
  EXPECT_EQ(popover->effectsTable()->model()->rowCount(), 3) << "the rows follow the undo";
}

TEST_F(EffectsPopoverWindowTest, ClosesOnEscapeWhenItLosesTheKeyboardAndWithItsEditorWindow) {
  open();
  input.tap(kKeysymEscape);
  ASSERT_TRUE(waitUntil([&] { return popover.isNull(); }, kOutcomeMs)) << "Escape left the pop-over open";
  EXPECT_EQ(state->countOfEffects(), 3);

  open();
  focus(window);  // a click elsewhere gives the keyboard back to the editor window
  ASSERT_TRUE(waitUntil([&] { return popover.isNull(); }, kOutcomeMs)) << "the pop-over stayed";

  open();
  window->hide();
  ASSERT_TRUE(waitUntil([&] { return popover.isNull(); }, kOutcomeMs)) << "the pop-over outlived its window";
}

TEST_F(EffectsPopoverWindowTest, IsNotMadeWithoutAKeyFrame) {
  EXPECT_FALSE(PXInspectorWindow::createWindowNamed(QStringLiteral("CompositionEffectsInspectorWindow"), window,
                                                    Point(100, 100), 2, QVariant(QStringLiteral("no state"))));
  EXPECT_FALSE(PXInspectorWindow::createWindowNamed(QStringLiteral("NoSuchPopover"), window, Point(100, 100), 2,
                                                    toVariant(state)));
}

}  // namespace
}  // namespace tvx::test
