// The style editors on the real editor window under the test X server: the text style editor
// opened from a text object's group with a real click, a style duplicated and its size typed,
// the editor closed by a click back into the editor window; the object keeps the new style,
// the user defaults hold it, and the saved document opens with the text's name and style. The
// click style editor's preview animates on the screen.

#include <gtest/gtest.h>

#include <QDir>
#include <QAbstractButton>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "../../../support/editor/EditorWindowFixture.h"
#include "clips/MouseVisualization.h"
#include "clips/TextVisualization.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionTextObject.h"
#include "editor/inspector/view/CompositionInspectorViewController.h"
#include "editor/inspector/view/CompositionObjectPropertiesViewController.h"
#include "editor/inspector/view/StylePresetGroupControllers.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/window/view/CompositionMainWindow.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ScreenCoordinates.h"

namespace tvx::test {
namespace {

// Grabs the area of the root window under the widget, not the widget's own rendering. The image
// therefore holds what is really on the screen, including a window lying on top, and the widget
// must be shown and painted first.
QImage screenOf(QWidget* w) {
  const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
  return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

// mkpath also succeeds when the folder exists, so shots can share it. Neither result is checked: a
// picture that cannot be written does not fail a test.
void saveShot(QWidget* w, const QString& name) {
  QDir().mkpath(QStringLiteral(TAVOLUX_SCREENSHOT_DIR));
  screenOf(w).save(QDir(QStringLiteral(TAVOLUX_SCREENSHOT_DIR)).filePath(name + QStringLiteral(".png")));
}

// Looks through the top-level widgets of the application, since the editors are windows of their
// own. Hidden ones are passed over, and null means none is open yet, so the call can be polled.
template <class T> T* openPopover() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) return t;
  return nullptr;
}

class StyleEditorWindowTest : public EditorWindowFixture {
 protected:
  // A fatal assertion inside a helper returns from that helper alone. The wrapper makes SetUp stop
  // as well, and googletest then skips the test body instead of running it without a package.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(prepareFixturePackage(QStringLiteral("Fixture.tavolux"))); }
  // The centre is turned into a screen position at the moment of the call, so the widget must be
  // visible and at its final place by then.
  void click(QWidget* w) { input.click(w->mapToGlobal(w->rect().center())); }
};

TEST_F(StyleEditorWindowTest, ATextStyleMadeAndSizedInTheEditorStaysWithTheTextThroughSavingAndReopening) {
  const QString saved = dir.filePath(QStringLiteral("Styled.tavolux"));
  // Declared outside the block because the name is learnt in the first session and compared again
  // in the second, after the first has ended.
  QString styleName;
  {
    EditorWindowSession session(package);
    ASSERT_TRUE(session.ok());
    CompositionMainWindow* window = session.window();
    Ref<CompositionDocument> document = session.document();
    auto container = document->compositionObjectContainer();
    auto text = alloc<CompositionTextObject>();
    text->initWithCompositionObjectsContainer(container);
    text->setStartTimeEndTime(CompositionTime(0), CompositionTime(4));
    container->addObject(text);
    text->setText(QStringLiteral("Styled"));
    auto* pane = dynamic_cast<CompositionInspectorViewController*>(session.controller()->pane(EditorPaneKind::Inspector));
    ASSERT_NE(pane, nullptr);
    session.controller()->setSelectedObjects({text}, false);
    focus(window);
    click(pane->sectionButtons().value(1));
    Ref<TextPropertiesViewController> group;
    // Waits for the group and for its button to be visible: the group can be in the list before
    // the tab has shown it. The reference kept in group is used for the rest of the block.
    ASSERT_TRUE(waitUntil(
        [&] {
          for (const auto& g : pane->propertiesViewCtrl()->propertyControllers())
            if (auto t = std::dynamic_pointer_cast<TextPropertiesViewController>(g)) group = t;
          return group && group->outlet<QPushButton>(QStringLiteral("editPresetsButton"))->isVisible();
        },
        kOutcomeMs));

    // The edit button opens the editor beside the pop-up.
    QPushButton* edit = group->outlet<QPushButton>(QStringLiteral("editPresetsButton"));
    // The stack is laid out once the tab shows: the button is clicked where it then stands.
    QPoint last;
    // Two equal readings 50 ms apart count as settled. With last starting at (0, 0), a button at
    // (900, 400) fails the first poll, is remembered, and passes the second if it has not moved.
    // Clicking earlier could hit the place it has just left.
    ASSERT_TRUE(waitUntil(
        [&] {
          const QPoint now = edit->mapToGlobal(QPoint());
          const bool settled = now == last;
          last = now;
          QTest::qWait(50);
          return settled;
        },
        kOutcomeMs));
    click(edit);
    TextVisualizationInspectorWindow* editor = nullptr;
    // Waits in two steps, first for the group to hold an editor and then for a visible editor
    // window, so a failure tells which of the two did not happen.
    ASSERT_TRUE(waitUntil([&] { return group->presetEditor() != nullptr; }, kOutcomeMs)) << "no editor";
    ASSERT_TRUE(waitUntil([&] { return (editor = openPopover<TextVisualizationInspectorWindow>()) != nullptr; }, kOutcomeMs));
    // A QPointer turns null when its object is destroyed. The raw editor pointer could not be
    // asked about visibility after the editor closes, whether closing hides or deletes it.
    QPointer<TextVisualizationInspectorWindow> alive = editor;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor, kOutcomeMs));
    focus(editor);
    saveShot(editor, QStringLiteral("text-style-editor"));

    // Duplicate the style, then type its size.
    click(editor->findChild<QPushButton*>(QStringLiteral("duplicateCurrentVisualization")));
    // The condition is read from the text object, not the editor, so it also shows that the
    // duplicate was applied to the selected text. A style named "Plain" would become "Plain Copy".
    // The message guards against a text without any style.
    ASSERT_TRUE(waitUntil([&] { return text->textVisualization() && text->textVisualization()->name().endsWith(" Copy"); },
                          kOutcomeMs))
        << (text->textVisualization() ? text->textVisualization()->name().toStdString() : "no style");
    styleName = editor->currentlySelectedVisualization()->name();
    QDoubleSpinBox* size = editor->fontSizeField();
    ASSERT_TRUE(size->isEnabled());
    click(size);
    // Key events go to the widget with the focus, so typing waits until the click has brought it
    // to the size field.
    ASSERT_TRUE(waitUntil([&] { return size->hasFocus(); }, kOutcomeMs));
    // Ctrl+A selects the old number so that the digits replace it. Without it, typing 31 into a
    // field showing 12 could give 1231 or 3112.
    input.tapWith(kKeysymControl, kKeysymA);
    // For these digits the X keysym equals the character code, 0x33 for 3 and 0x31 for 1, so the
    // Unicode value can be tapped as it is.
    for (QChar c : QStringLiteral("31")) input.tap(c.unicode());
    input.tap(kKeysymReturn);
    ASSERT_TRUE(waitUntil([&] { return text->textVisualization()->font().pointSizeF() == 31; }, kOutcomeMs))
        << text->textVisualization()->font().pointSizeF();

    // A click back into the editor window closes the editor, which writes the defaults.
    focus(window);
    // Deleted and hidden both count as closed. The null test comes first so that isVisible is not
    // called on a destroyed editor.
    ASSERT_TRUE(waitUntil([&] { return alive.isNull() || !alive->isVisible(); }, kOutcomeMs)) << "the editor stayed";
    // Read after the editor has gone, since the defaults are written when it closes. The stored
    // bytes are only searched for the UTF-8 name, not parsed.
    const QByteArray stored = UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("textVisualizations")).toByteArray();
    EXPECT_TRUE(stored.contains(styleName.toUtf8())) << "the new style is not in the user defaults";
    EXPECT_EQ(text->textVisualization()->name(), styleName);
    DocumentError error;
    // Written to another path than the fixture package, so what the second session finds there can
    // only come from this save.
    ASSERT_TRUE(document->saveToURL(saved, SaveOperation::SaveAs, &error)) << error.localizedFailureReason.toStdString();
  }
  EditorWindowSession reopened(saved);
  ASSERT_TRUE(reopened.ok());
  Ref<CompositionTextObject> text;
  for (const auto& o : reopened.document()->compositionObjectContainer()->objects())
    if (auto t = std::dynamic_pointer_cast<CompositionTextObject>(o)) text = t;
  ASSERT_TRUE(text);
  // No name was given to the object in the first session: the expected name is the text that was
  // set on it.
  EXPECT_EQ(text->name(), QStringLiteral("Styled"));
  ASSERT_TRUE(text->textVisualization());
  EXPECT_EQ(text->textVisualization()->name(), styleName);
  EXPECT_EQ(text->textVisualization()->font().pointSizeF(), 31);
}

TEST_F(StyleEditorWindowTest, TheClickPreviewAnimatesInTheEditor) {
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  CompositionMainWindow* window = session.window();
  focus(window);
  // value(0) yields a null reference when the program has no click styles of its own, which the
  // assertion below reports before the style is used.
  const auto style = MouseVisualizationController::sharedInstance()->visualizationsTavoluxOwn().value(0);
  ASSERT_TRUE(style);
  const Point at = screen::fromQt(window->mapToGlobal(window->rect().center()));
  QPointer<MouseClickVisualizationInspectorWindow> editor = PXInspectorWindow::create<MouseClickVisualizationInspectorWindow>(
      window, at, 3, std::static_pointer_cast<MouseVisualization>(style), session.document().get());
  ASSERT_TRUE(editor);
  editor->addAsChildToWindow(window);
  // The window must be exposed before the first picture is taken. Otherwise its first painting
  // would already differ from that picture and pass for animation.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.data(), kOutcomeMs));
  QWidget* preview = editor->mouseClickPreviewView();
  ASSERT_NE(preview, nullptr);
  const QImage first = screenOf(preview);
  // Each poll takes a new picture and compares its pixels with the first one; a single differing
  // frame is enough.
  EXPECT_TRUE(waitUntil([&] { return screenOf(preview) != first; }, kOutcomeMs)) << "the preview stood still";
  saveShot(editor, QStringLiteral("click-style-editor"));
  editor->closeCurrentInspector(nullptr);
}

}  // namespace
}  // namespace tvx::test
