// Every set-up and preference pane shown on the test X server as a user meets it (a set-up pane
// at the size of the main window's pane container): no label, check box, button or picture lies
// outside the pane or is narrower than its text needs, and no two controls of one layout lie
// over each other. Pictures of the panes go to <build>/screenshots/ when TAVOLUX_SCREENSHOTS=1
// is set or a check fails.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTest>

#include "../support/editor/EditorWindowHarness.h"
#include "XClient.h"
#include "editor/window/view/CompositionMainWindow.h"
#include "frontend/AppHotKeys.h"
#include "frontend/TavoluxBasePaneController.h"
#include "frontend/panes/PaneControls.h"
#include "frontend/panes/PreferencePanes.h"
#include "frontend/panes/SetUpPanes.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/PaintedView.h"

namespace tvx {
namespace {

// The visible controls whose text or picture can be cut off or covered.
QList<QWidget*> textControls(QWidget* view) {
  QList<QWidget*> out;
  for (QWidget* w : view->findChildren<QWidget*>())
    if (w->isVisibleTo(view) && (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                                 qobject_cast<PaintedView*>(w)))
      out << w;
  return out;
}

void expectLaidOutWhole(QWidget* view) {
  const QList<QWidget*> controls = textControls(view);
  for (QWidget* w : controls) {
    const auto* label = qobject_cast<QLabel*>(w);
    const bool wraps = label && label->wordWrap();
    const QSize need = w->minimumSizeHint();
    if (!wraps) { EXPECT_GE(w->width(), need.width()) << w->metaObject()->className() << " " << w->objectName().toStdString(); }
    EXPECT_GE(w->height(), need.height()) << w->metaObject()->className() << " " << w->objectName().toStdString();
    const QRect inView(w->mapTo(view, QPoint(0, 0)), w->size());
    EXPECT_TRUE(view->rect().contains(inView)) << "outside the pane: " << w->objectName().toStdString();
  }
  for (int i = 0; i < controls.size(); ++i)
    for (int j = i + 1; j < controls.size(); ++j) {
      QWidget *a = controls[i], *b = controls[j];
      if (a->parentWidget() != b->parentWidget()) continue;
      EXPECT_FALSE(a->geometry().intersects(b->geometry()))
          << a->objectName().toStdString() << " over " << b->objectName().toStdString();
    }
}

class PaneLayoutX11Test : public ::testing::Test {
 protected:
  // The panes' windows go on the shared test display: other suites' screen recordings must not
  // find them in their pictures.
  tvx::test::DisplayLock lock_;

  void SetUp() override {
    domain_ = QStringLiteral("com.quorvel.TavoluxTests.PaneLayoutX11");
    QDir(System::defaultsFolder(domain_)).removeRecursively();
    defaults_ = std::make_unique<UserDefaults>(domain_);
    setPaneUserDefaults(defaults_.get());
    qputenv("TAVOLUX_SYNTHETIC_CAMERA", "1");
    registerSetUpPanes();
  }
  void TearDown() override {
    qunsetenv("TAVOLUX_SYNTHETIC_CAMERA");
    setPaneUserDefaults(nullptr);
    defaults_.reset();
    QDir(System::defaultsFolder(domain_)).removeRecursively();
  }
  // Shows `window` and checks `pane` (the window itself when none) is laid out whole.
  void look(QWidget* window, const QString& name, QWidget* pane = nullptr) {
    ASSERT_TRUE(window) << name.toStdString();
    QWidget* view = pane ? pane : window;
    window->setWindowTitle(name);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window)) << name.toStdString();
    QTest::qWait(50);  // the first camera frames and meter ticks paint
    {
      SCOPED_TRACE(name.toStdString());
      expectLaidOutWhole(view);
    }
    if (::testing::Test::HasFailure() || qEnvironmentVariableIntValue("TAVOLUX_SCREENSHOTS") == 1) {
      const QString file = test::saveWidgetScreenshot(window, name);
      if (!file.isEmpty()) std::printf("screenshot: %s\n", qPrintable(file));
    }
    window->hide();
  }

  QString domain_;
  std::unique_ptr<UserDefaults> defaults_;
};

TEST_F(PaneLayoutX11Test, SetUpPanesShowEveryTextWhole) {
  for (const char* name : {"VideoPane", "AudioPane", "CameraPane", "MousePane", "TimerPane", "KeyboardPane"}) {
    std::unique_ptr<TavoluxBasePaneController> pane = makePaneOfClass(QString::fromLatin1(name));
    ASSERT_TRUE(pane) << name;
    pane->init();
    // In a container of the size the main window gives its panes at its default size, which
    // the pane's view fills (a top-level view would grow to what its layout asks for).
    QWidget container;
    container.setFixedSize(560, 400);
    pane->view()->setParent(&container);
    pane->view()->setGeometry(container.rect());
    look(&container, QString::fromLatin1(name), pane->view());
    pane->view()->setParent(nullptr);
    pane->paneWillClose();
  }
}

TEST_F(PaneLayoutX11Test, PreferencePanesShowEveryTextWhole) {
  AppHotKeys table;
  table.lateInit({[](HotKeyTable&) {}, {}, {}, {}, {}, {}, {}}, defaults_.get());
  auto hotKeys = create<HotKeysPane>();
  hotKeys->setHotKeyTable(&table);
  hotKeys->loadNib();
  look(hotKeys->contentView(), QStringLiteral("HotKeysPane"));
  auto general = create<GeneralPreferencesController>();
  general->loadNib();
  look(general->contentView(), QStringLiteral("GeneralPreferences"));
}

}  // namespace
}  // namespace tvx
