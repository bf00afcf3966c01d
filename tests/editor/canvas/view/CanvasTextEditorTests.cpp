// The in-place text editor over a text object: typing goes into the object, Return, Tab and
// focus loss end the editing with the text kept, one object at a time, nothing while playing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "../../../support/lib/TestSupport.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionTextObject.h"
#include "editor/canvas/view/CanvasTextEditor.h"

namespace tvx::test {
namespace {

// Runs the in-place editor in a real, active window, because typing, Tab and focus loss only reach
// the field through Qt's focus handling. The fixture puts two text objects into a document and
// gives the editor a plain widget as its canvas, with hooks for geometry, playback state, time and
// redrawing. Tests open the editor on an object, send key events to its field and check both the
// object's text and whether the field is gone. Queued events are drained before checks that depend
// on the field having been closed.
class CanvasTextEditing : public ::testing::Test {
 protected:
  void SetUp() override {
    document = create<CompositionDocument>();
    container = document->compositionObjectContainer();
    container->setCanvasSize(QSizeF(640, 480));
    first = textAt(Rect(100, 300, 200, 50), "First");
    second = textAt(Rect(100, 100, 200, 50), "Second");
    window.resize(640, 520);
    canvas = new QWidget(&window);
    canvas->setGeometry(0, 0, 640, 480);
    other = new QLineEdit(&window);
    other->setGeometry(0, 490, 100, 24);
    window.show();
    window.activateWindow();
    // Without an active window the field could not get the keyboard focus, and the focus checks
    // would fail for reasons outside the editor.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    CanvasTextEditor::Hooks hooks;
    // Canvas rects count y from the bottom, widgets from the top, so the upper edge becomes 480 −
    // maxY. The first text, y 300 and 50 high, has maxY 350 and lands at widget y 130.
    hooks.widgetRectForCanvasRect = [](const Rect& r) {
      return QRectF(r.x(), 480 - r.maxY(), r.width(), r.height());
    };
    // Reads the member at each call, so a test can switch playing on after the editor has been
    // made.
    hooks.isPlaying = [this] { return playing; };
    hooks.currentTime = [] { return CompositionTime(0); };
    hooks.redraw = [this] { ++redraws; };
    editor = std::make_unique<CanvasTextEditor>(canvas, hooks);
  }
  void TearDown() override {
    // The editor goes while the canvas widget and the text objects still exist; events left in the
    // queue then run before the window is destroyed.
    editor.reset();
    drainEvents();
  }
  Ref<CompositionTextObject> textAt(Rect r, const char* text) {
    auto o = alloc<CompositionTextObject>();
    o->initWithCompositionObjectsContainer(container);
    o->setStartTimeEndTime(CompositionTime(0), CompositionTime(10));
    // Keeps the box at the rect given below whatever the text, as the geometry check relies on its
    // size of 200 by 50.
    o->setAutoResizeMode(false);
    o->setText(QString::fromUtf8(text));
    o->setRectForTime(r, CompositionTime(0));
    container->addObject(o);
    return o;
  }

  Ref<CompositionDocument> document;
  Ref<CompositionObjectsContainer> container;
  Ref<CompositionTextObject> first, second;
  QWidget window;
  // Both widgets are children of window, which deletes them; these pointers own nothing.
  QWidget* canvas = nullptr;
  QLineEdit* other = nullptr;
  std::unique_ptr<CanvasTextEditor> editor;
  bool playing = false;
  int redraws = 0;
};

TEST_F(CanvasTextEditing, TypingGoesIntoTheObjectAndReturnEndsKeepingIt) {
  editor->startEditingTextOfTextObject(first);
  CanvasTextField* field = editor->renamingTextView();
  ASSERT_TRUE(field);
  EXPECT_EQ(editor->currentlyRenamingTextObject(), first);
  EXPECT_EQ(field->parentWidget(), canvas);
  EXPECT_EQ(field->geometry(), QRect(100, 130, 200, 50));  // the box, y flipped
  EXPECT_TRUE(field->hasFocus());
  // The new characters land after the existing text, so the insertion point starts at the end of
  // "First".
  QTest::keyClicks(field, QStringLiteral(" line"));
  EXPECT_EQ(first->text(), "First line");
  // A change of the text from elsewhere shows in the field.
  first->setText(QStringLiteral("Changed"));
  EXPECT_EQ(field->toPlainText(), "Changed");

  QTest::keyClick(field, Qt::Key_Return);
  // The field may outlive the key press until queued events run, so the search for leftover
  // children comes after this. The field pointer must not be used from here on.
  drainEvents();
  EXPECT_FALSE(editor->renamingTextView());
  EXPECT_FALSE(editor->currentlyRenamingTextObject());
  EXPECT_EQ(first->text(), "Changed");  // Return ends the field without a new line
  EXPECT_TRUE(canvas->findChildren<CanvasTextField*>().isEmpty());
}

TEST_F(CanvasTextEditing, TabAndFocusLossEndTheEditingToo) {
  editor->startEditingTextOfTextObject(first);
  QTest::keyClick(editor->renamingTextView(), Qt::Key_Tab);
  drainEvents();
  EXPECT_FALSE(editor->renamingTextView());
  // Tab ends the editing without putting a tab character into the text.
  EXPECT_EQ(first->text(), "First");

  editor->startEditingTextOfTextObject(first);
  // The field has to hold the focus first, otherwise moving it to the line edit would not be a
  // focus loss.
  ASSERT_TRUE(editor->renamingTextView()->hasFocus());
  other->setFocus(Qt::MouseFocusReason);
  drainEvents();
  EXPECT_FALSE(editor->renamingTextView());
  EXPECT_TRUE(editor->stopEditingTextOfTextObject());  // nothing open: still YES
}

TEST_F(CanvasTextEditing, OneObjectAtATimeAndNothingWhilePlaying) {
  editor->startEditingTextOfTextObject(first);
  // Starting on the second object closes the field of the first, so only one field is left and the
  // "!" reaches the second text alone.
  editor->startEditingTextOfTextObject(second);
  drainEvents();
  EXPECT_EQ(editor->currentlyRenamingTextObject(), second);
  EXPECT_EQ(canvas->findChildren<CanvasTextField*>().size(), 1);
  QTest::keyClicks(editor->renamingTextView(), QStringLiteral("!"));
  EXPECT_EQ(first->text(), "First");
  EXPECT_EQ(second->text(), "Second!");
  // Closes the open field first, so that the empty results below show that the start was refused
  // during playback.
  editor->stopEditingTextOfTextObject();

  playing = true;
  editor->startEditingTextOfTextObject(first);
  EXPECT_FALSE(editor->renamingTextView());
  EXPECT_FALSE(editor->currentlyRenamingTextObject());
}

}  // namespace
}  // namespace tvx::test
