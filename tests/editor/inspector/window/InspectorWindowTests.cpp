// The inspector column in the real editor window on the test X server: an image of a fixture
// package selected, its properties edited with real keys and clicks, undone, a group collapsed,
// and the package saved and opened again.

#include <gtest/gtest.h>

#include <QImage>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "../../../support/editor/EditorWindowFixture.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionDocumentController.h"
#include "composition/CompositionImageObject.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/DocumentMediaManager.h"
#include "editor/controls/view/ValueControls.h"
#include "editor/inspector/core/InspectorStack.h"
#include "editor/inspector/view/CompositionInspectorViewController.h"
#include "editor/inspector/view/CompositionObjectPropertiesViewController.h"
#include "editor/inspector/view/InspectorGroupViewController.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/window/view/CompositionMainWindow.h"

namespace tvx::test {
namespace {

// Works the inspector from outside, through input events sent to the X server, against a package
// written to disk beforehand. SetUp() saves and closes a small document, and each test opens it in
// an EditorWindowSession and reaches the inspector through paneOf() and the groups through
// groupOf(). Sent input takes effect only when the application's event loop gets to it, so steps
// that depend on it wait with waitUntil(). Objects belong to one opening of the package, so they
// are looked up again after reopening.
const QString kTranslation = QStringLiteral("TranslationPropertiesViewController");

class InspectorWindowTest : public EditorWindowFixture {
 protected:
  void SetUp() override {
    // A failed assertion in a helper only leaves the helper. The wrapper makes it end SetUp() too,
    // before anything is written to a folder that is not ready.
    ASSERT_NO_FATAL_FAILURE(prepare(QStringLiteral("Picture.tavolux")));
    // A package with one image from 0 to 6 s at (0, 0).
    const QString picture = dir.filePath(QStringLiteral("picture.png"));
    QImage pixels(64, 48, QImage::Format_ARGB32);
    pixels.fill(QColor(40, 120, 200));
    // The picture has to be on disk first, because the media entry below is made from its path.
    ASSERT_TRUE(pixels.save(picture));
    auto document = create<CompositionDocument>();
    auto container = document->compositionObjectContainer();
    container->setCanvasSize(QSizeF(640, 480));
    auto image = alloc<CompositionImageObject>();
    image->initWithCompositionObjectsContainer(container);
    image->setStartTimeEndTime(CompositionTime(0), CompositionTime(6));
    image->setImageFromMediaEntry(document->mediaManager()->entryForResourceWithFileSystemPath(picture));
    container->addObject(image);
    // Closed again so that each test reads the document from the package and shares no objects
    // with this setup.
    ASSERT_TRUE(savePackageAndClose(document, package));
  }

  // Returns the first image in the document, or null if it has none. The package holds just one.
  static Ref<CompositionImageObject> imageOf(const Ref<CompositionDocument>& document) {
    for (const auto& o : document->compositionObjectContainer()->objects())
      if (auto image = std::dynamic_pointer_cast<CompositionImageObject>(o)) return image;
    return nullptr;
  }
  static CompositionInspectorViewController* paneOf(CompositionMainWindow* window) {
    return dynamic_cast<CompositionInspectorViewController*>(window->controller()->pane(EditorPaneKind::Inspector));
  }
  // Finds a group by its class name among those the current selection shows; null means the
  // selection has no such group.
  static Ref<InspectorGroupViewController> groupOf(CompositionInspectorViewController* pane, const QString& cls) {
    for (const auto& g : pane->propertiesViewCtrl()->propertyControllers())
      if (g->className() == cls) return g;
    return nullptr;
  }

  // A real click at the middle of a widget.
  void click(QWidget* widget) {
    // The event goes to a place on the screen, not to the widget, so the widget must be visible
    // there with nothing over it.
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    x.fakeMotion(at.x(), at.y());
    x.fakeButton(1, true);
    x.fakeButton(1, false);
    // Hands the events to the server. The application has not handled them yet when this returns,
    // so callers wait for the effect.
    x.sync();
  }
  void key(quint32 keysym, bool control = false) {
    const xcb_keycode_t code = x.keycodeForKeysym(keysym), ctrl = x.keycodeForKeysym(kKeysymControl);
    // Control goes down before the key and up after it, so that the key arrives with the modifier
    // held. Shift is never pressed, so only characters that need no Shift can be typed.
    if (control) x.fakeKey(ctrl, true);
    x.fakeKey(code, true);
    x.fakeKey(code, false);
    if (control) x.fakeKey(ctrl, false);
    x.sync();
  }
  // Types a value into a field with real keys: click, select all, the digits, Return.
  void typeInto(NumberField* field, const QString& digits) {
    click(field);
    // Keys go to whatever has the keyboard, so typing before the field has it would send the
    // digits elsewhere.
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }, kOutcomeMs)) << "the field did not get the keyboard";
    // With the old text selected, the first digit replaces it; otherwise 123 would be added to the
    // old value.
    field->selectAll();
    // For digits the X keysym has the same number as the character code, so the code can be passed
    // on directly.
    for (QChar c : digits) key(c.unicode());
    // Return commits what the field holds, so all digits must have arrived before it is sent.
    ASSERT_TRUE(waitUntil([&] { return field->text() == digits; }, kOutcomeMs)) << field->text().toStdString();
    key(kKeysymReturn);
  }

};

TEST_F(InspectorWindowTest, EditsTheSelectedImageUndoesCollapsesAndKeepsItThroughReopening) {
  {
    // Lives in a block of its own, so that its window and document are gone before the package is
    // opened a second time.
    EditorWindowSession session(package);
    ASSERT_TRUE(session.ok());
    CompositionMainWindow* window = session.window();
    auto image = imageOf(session.document());
    ASSERT_TRUE(image);
    CompositionInspectorViewController* pane = paneOf(window);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->tabView()->currentIndex(), inspector::kTabObjectsLibrary) << "a new window opens on the library";
    session.controller()->setSelectedObjects({image}, false);
    session.controller()->showPropertiesInInspector();
    EXPECT_EQ(pane->tabView()->currentIndex(), inspector::kTabProperties);
    ASSERT_TRUE(groupOf(pane, kTranslation));
    QTest::qWait(50);
    session.screenshots(QStringLiteral("properties"));

    // Real keys reach only the window that has the keyboard, so the editor window is given it
    // before any typing.
    focus(window);
    auto* xText = groupOf(pane, kTranslation)->outlet<NumberField>(QStringLiteral("xText"));
    ASSERT_NE(xText, nullptr);
    // Kept so that the undo can be checked against the position from the package.
    const float startX = image->xPositionForTime(CompositionTime(0));
    typeInto(xText, QStringLiteral("123"));
    ASSERT_TRUE(waitUntil([&] { return image->xPositionForTime(CompositionTime(0)) == 123.0f; }, kOutcomeMs));
    // Ctrl+Z follows next and has to undo the move in the document, so it is sent only after the
    // field has given up the keyboard.
    EXPECT_TRUE(waitUntil([&] { return !xText->hasFocus(); }, kOutcomeMs)) << "Return hands the keyboard on";

    key(kKeysymZ, true);
    EXPECT_TRUE(waitUntil([&] { return image->xPositionForTime(CompositionTime(0)) == startX; }, kOutcomeMs))
        << "Ctrl+Z restores the position";
    EXPECT_TRUE(waitUntil([&] { return xText->text() == QString::number(startX); }, kOutcomeMs));

    // Differs from both the start value and the undone 123, so finding 55 after reopening proves
    // that this edit was saved.
    typeInto(xText, QStringLiteral("55"));
    ASSERT_TRUE(waitUntil([&] { return image->xPositionForTime(CompositionTime(0)) == 55.0f; }, kOutcomeMs));

    InspectorGroupView* position = groupOf(pane, kTranslation)->inspectorGroupView();
    // Collapsed before the save and left so, for the check after reopening.
    click(position->triangleButton());
    ASSERT_TRUE(waitUntil([&] { return !position->isExpanded(); }, kOutcomeMs)) << "the triangle collapses the group";
    EXPECT_EQ(position->height(), 20);
    session.screenshots(QStringLiteral("collapsed"));

    DocumentError error;
    ASSERT_TRUE(session.document()->saveToURL(package, SaveOperation::Save, &error))
        << error.localizedFailureReason.toStdString();
  }
  EditorWindowSession reopened(package);
  ASSERT_TRUE(reopened.ok());
  // A new object read from the package; the image from the first session belonged to a document
  // that is closed.
  auto image = imageOf(reopened.document());
  ASSERT_TRUE(image);
  EXPECT_FLOAT_EQ(image->xPositionForTime(CompositionTime(0)), 55);
  CompositionInspectorViewController* pane = paneOf(reopened.window());
  // The groups exist only for a selection, so the image is selected again. The group is read
  // directly, without bringing the properties tab to the front.
  reopened.controller()->setSelectedObjects({image}, false);
  auto position = groupOf(pane, kTranslation);
  ASSERT_TRUE(position);
  EXPECT_FALSE(position->inspectorGroupView()->isExpanded()) << "the collapsed group comes back collapsed";
  EXPECT_EQ(position->outlet<NumberField>(QStringLiteral("xText"))->text(), QStringLiteral("55"));
}

// The properties are a page of the inspector's tabs: emptying them for no selection (an undone
// new object, a click on the canvas) leaves them hidden under the library, and shown when they
// are the tab in front.
TEST_F(InspectorWindowTest, NoSelectionKeepsThePropertiesPageWhereItsTabIs) {
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  CompositionInspectorViewController* pane = paneOf(session.window());
  QWidget* properties = pane->propertiesViewCtrl()->scrollView();
  QWidget* library = pane->tabView()->widget(inspector::kTabObjectsLibrary);
  ASSERT_EQ(pane->tabView()->currentIndex(), inspector::kTabObjectsLibrary);
  // Selecting fills the properties page and deselecting empties it, both while the library is in
  // front. Neither may make the page visible.
  session.controller()->setSelectedObjects({imageOf(session.document())}, false);
  session.controller()->setSelectedObjects({}, false);
  // Gives the window time to lay itself out, so that a page shown late would be noticed too.
  QTest::qWait(50);
  EXPECT_FALSE(properties->isVisible()) << "the properties lie over the library";
  EXPECT_TRUE(library->isVisible());
  session.screenshots(QStringLiteral("library-after-deselecting"));

  pane->showProperties();
  ASSERT_EQ(pane->tabView()->currentIndex(), inspector::kTabProperties);
  // The same two steps with the properties in front: now the emptied page must stay visible and
  // the library hidden.
  session.controller()->setSelectedObjects({imageOf(session.document())}, false);
  session.controller()->setSelectedObjects({}, false);
  EXPECT_TRUE(properties->isVisible()) << "the properties in front stay shown";
  EXPECT_FALSE(library->isVisible());
}

TEST_F(InspectorWindowTest, ASecondWindowPutsEveryInspectorOnTheLibraryTab) {
  EditorWindowSession first(package);
  ASSERT_TRUE(first.ok());
  CompositionInspectorViewController* pane = paneOf(first.window());
  pane->showProperties();
  ASSERT_EQ(pane->tabView()->currentIndex(), inspector::kTabProperties);
  // The buttons are in the order of the tabs, so a tab's number also finds its button. This puts
  // the first window on a tab that is neither the library nor the properties.
  click(pane->sectionButtons().at(inspector::kTabEffectsLibrary));
  ASSERT_TRUE(waitUntil([&] { return pane->tabView()->currentIndex() == inspector::kTabEffectsLibrary; }, kOutcomeMs))
      << "a section button chooses its tab";
  // The second window needs a package of its own, so that it opens another document beside the
  // first.
  const QString other = dir.filePath(QStringLiteral("Other.tavolux"));
  ASSERT_TRUE(writeFixturePackage(other));
  EditorWindowSession second(other);
  ASSERT_TRUE(second.ok());
  // This is the pane of the first window, which stood on the effects tab: opening the second
  // window has to move it as well.
  EXPECT_EQ(pane->tabView()->currentIndex(), inspector::kTabObjectsLibrary);
  EXPECT_EQ(paneOf(second.window())->tabView()->currentIndex(), inspector::kTabObjectsLibrary);
  // The section buttons must follow a tab changed from elsewhere, not only one changed by clicking
  // them.
  EXPECT_TRUE(pane->sectionButtons().at(0)->isChecked());
}

}  // namespace
}  // namespace tvx::test
