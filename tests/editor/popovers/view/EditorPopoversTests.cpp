// The objects overview from the editor window's button, with the search field typed into and
// rows chosen by the pointer; and the trim duration read-out.

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "PopoverFixture.h"
#include "editor/controls/view/Controls.h"
#include "editor/popovers/view/EditorPopovers.h"

namespace tvx::test {
namespace {

class ObjectsOverviewWindow : public PopoverFixture {
 protected:
  ObjectsOverviewControls* controls() const { return window->findChild<ObjectsOverviewControls*>(); }
  QStringList arrangedNames(CompositionObjectsOverviewInspectorWindowController* w) const {
    QStringList out;
    auto* model = w->tableView()->model();
    for (int r = 0; r < model->rowCount(); ++r) out << model->index(r, 0).data().toString();
    return out;
  }
};

TEST_F(ObjectsOverviewWindow, ButtonOpensTheOverviewThatTheSearchFieldFiltersAndChoosingSelects) {
  auto* c = controls();
  ASSERT_NE(c, nullptr);
  controller->setSelectedObjects({box, outro}, false);
  const QPoint centre = c->objectsOverviewButton()->mapToGlobal(c->objectsOverviewButton()->rect().center());
  click(centre);
  ASSERT_TRUE(waitUntil([&] { return c->overview() != nullptr; }));
  QPointer<CompositionObjectsOverviewInspectorWindowController> w = c->overview();
  ASSERT_TRUE(shown(w));
  EXPECT_TRUE(c->searchWindowVisible());
  // The button and the search field swap; the field keeps the keyboard, the overview is never key.
  ASSERT_TRUE(waitUntil([&] { return !c->objectsOverviewButton()->isVisible() && c->objectsSearchField()->hasFocus(); }));
  EXPECT_TRUE(c->objectsSearchField()->isVisible());
  EXPECT_FALSE(w->isActiveWindow());
  // Above the button's centre.
  EXPECT_EQ(w->currentOriginPoint(), screen::fromQt(centre));

  // Every object, by start; the editor's selection is chosen.
  EXPECT_EQ(arrangedNames(w), (QStringList{"INTRO box", "Intro", "Outro", "Recording", "Recording sound"}));
  auto* model = w->tableView()->model();
  EXPECT_EQ(model->index(0, 1).data().toString(), "00:00:01.00");
  EXPECT_EQ(model->index(0, 2).data().toString(), "Shape");
  EXPECT_EQ(model->index(1, 2).data().toString(), "Text");
  QList<int> chosen;
  for (const auto& i : w->tableView()->selectionModel()->selectedRows()) chosen << i.row();
  std::sort(chosen.begin(), chosen.end());
  EXPECT_EQ(chosen, (QList<int>{0, 2}));

  // A second press of the button opens no second overview.
  c->showObjectsOverview();
  EXPECT_EQ(c->overview(), w.data());

  type(QStringLiteral("intro"));
  ASSERT_TRUE(waitUntil([&] { return arrangedNames(w).size() == 2; }));
  EXPECT_EQ(arrangedNames(w), (QStringList{"INTRO box", "Intro"}));

  // Choosing both rows (a click, a Ctrl-click) selects both and moves the playhead to the middle
  // of the first one.
  auto* table = w->tableView();
  click(table->viewport()->mapToGlobal(table->visualRect(model->index(1, 0)).center()));
  ASSERT_TRUE(waitUntil([&] { return controller->selectedObjects() == QList<Ref<CompositionBaseObject>>{text}; }));
  EXPECT_DOUBLE_EQ(controller->currentTimeSeconds(), 7.0);
  const auto ctrl = x.keycodeForKeysym(kKeysymControl);
  x.fakeKey(ctrl, true);
  click(table->viewport()->mapToGlobal(table->visualRect(model->index(0, 0)).center()));
  x.fakeKey(ctrl, false);
  x.sync();
  ASSERT_TRUE(waitUntil([&] { return controller->selectedObjects().size() == 2; }));
  EXPECT_EQ(controller->selectedObjects(), (QList<Ref<CompositionBaseObject>>{box, text}));
  EXPECT_DOUBLE_EQ(controller->currentTimeSeconds(), 2.0);
  saveScreen(w->frameGeometry(), QStringLiteral("objects-overview"));

  // Closing swaps the button back.
  w->closeCurrentInspector(nullptr);
  ASSERT_TRUE(waitUntil([&] { return !w; }));
  EXPECT_FALSE(c->searchWindowVisible());
  ASSERT_TRUE(waitUntil([&] { return c->objectsOverviewButton()->isVisible() && !c->objectsSearchField()->isVisible(); }));
  EXPECT_EQ(closed, 1);
  // Typing now filters nothing that is gone.
  c->objectsSearchField()->setText(QStringLiteral("x"));
}

TEST_F(ObjectsOverviewWindow, TrimDurationReadOutShowsTheDurationAndStaysWhereItIsPut) {
  const QRect screenRect = QGuiApplication::primaryScreen()->geometry();
  // Near the screen's right edge: the read-out is not moved back onto the screen.
  const QPoint at(screenRect.right() - 10, screenRect.center().y());
  QPointer<ClipDragDurationInspectorWindow> w =
      PXInspectorWindow::create<ClipDragDurationInspectorWindow>(window, screen::fromQt(at), 1);
  ASSERT_TRUE(w);
  EXPECT_EQ(qobject_cast<PXInspectorWindowContentView*>(w->contentView()), nullptr);  // the plain look
  w->addAsChildToWindow(window);
  ASSERT_TRUE(shown(w));
  w->setDuration(75.5);
  EXPECT_EQ(w->durationTextField()->text(), "00:01:15.50");
  EXPECT_GT(w->geometry().right(), screenRect.right());
  EXPECT_FALSE(w->isActiveWindow());

  // Following the trimmed edge moves it at once.
  const QRect before = w->geometry();
  w->moveOriginPointTo(screen::fromQt(at - QPoint(300, 0)), false);
  EXPECT_EQ(w->geometry(), before.translated(-300, 0));
  w->closeCurrentInspector(nullptr);
  ASSERT_TRUE(waitUntil([&] { return !w; }));
}

}  // namespace
}  // namespace tvx::test
