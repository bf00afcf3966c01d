// The program's hot-key table and the hot-key field, offscreen: defaults, labels, dispatch,
// the start items, and how the field takes, refuses and ignores keys.

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "composition/CompositionEditorInterface.h"
#include "frontend/AppHotKeys.h"
#include "frontend/HotKeyWidget.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx {
namespace {

constexpr quint32 kControlOption = 0x1800;

class HotKeyTableTest : public ::testing::Test, public HotKeyViewEvents {
 protected:
  void SetUp() override {
    // Offscreen: the hot keys must not grab combinations on the X server that scripts/test
    // runs, where the X11 suites hold them under the display lock.
    qunsetenv("DISPLAY");
    domain_ = QStringLiteral("com.quorvel.TavoluxTests.AppHotKeys.%1")
                  .arg(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    QDir(System::defaultsFolder(domain_)).removeRecursively();
    defaults_ = std::make_unique<UserDefaults>(domain_);
    compositionServices().beep = [this] { ++beeps; };
    LogCapture quiet;  // no X server here: the start keys' grabs fail and are logged
    table.lateInit({[this](HotKeyTable& t) { calls << "fixed"; sender = &t; },
                    [this](HotKeyTable&) { calls << "full"; }, [this](HotKeyTable&) { calls << "mouse"; },
                    [this](HotKeyTable&) { calls << "single"; }, [this](HotKeyTable&) { calls << "stop"; },
                    [this](HotKeyTable&) { calls << "pause"; }, [this](HotKeyTable&) { calls << "lock"; }},
                   defaults_.get());
  }
  void TearDown() override {
    compositionServices().beep = nullptr;
    defaults_.reset();
    QDir(System::defaultsFolder(domain_)).removeRecursively();
  }
  void beginEditHotKeyInView(HotKeyWidget*) override { edits << "begin"; }
  void endEditHotKeyInView(HotKeyWidget*) override { edits << "end"; }

  static void press(QWidget* w, int qtKey, quint32 keySym, Qt::KeyboardModifiers mods = {}) {
    QKeyEvent event(QEvent::KeyPress, qtKey, mods, 0, keySym, 0);
    QApplication::sendEvent(w, &event);
  }

  QString domain_;
  std::unique_ptr<UserDefaults> defaults_;
  AppHotKeys table;
  QStringList calls, edits;
  HotKeyTable* sender = nullptr;
  int beeps = 0;
};

TEST_F(HotKeyTableTest, FreshDefaultsLabelsAndTheRecordersKeys) {
  const std::pair<HotKey*, quint32> keys[] = {
      {table.fixedAreaHotKey(), 15}, {table.fullScreenHotKey(), 3},     {table.mouseAreaHotKey(), 46},
      {table.singleWindowHotKey(), 1}, {table.pauseHotKey(), 35},       {table.lockMouseFollowHotKey(), 37},
      {table.stopHotKey(), 8},       {table.addChapterMarkHotKey(), 40}};
  for (const auto& [key, code] : keys) EXPECT_TRUE(key->equalsWithKeyCode(code, kControlOption)) << code;
  EXPECT_EQ(table.fixedAreaItem()->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R));
  EXPECT_EQ(table.lockMouseFollowItem()->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L));
  EXPECT_EQ(AppHotKeys::keySequenceForHotKey(123, 0x300), QKeySequence(Qt::SHIFT | Qt::META | Qt::Key_Left));
  const RecorderHotKeys r = table.recorderHotKeys();
  EXPECT_EQ(r.pause, (HotKeyCombination{35, 6144}));
  EXPECT_EQ(r.chapterMark, (HotKeyCombination{40, 6144}));
  EXPECT_EQ(AppHotKeys::instance(), &table);
}

TEST_F(HotKeyTableTest, DispatchByIdentifierAndTheStartItems) {
  table.performActionForHotKeyWithId(table.fixedAreaHotKey()->hotKeyID());
  EXPECT_EQ(calls, QStringList{"fixed"});
  EXPECT_EQ(sender, &table);
  table.performActionForHotKeyWithId(-5);  // nobody's
  EXPECT_EQ(calls.size(), 1);

  // Dock items borrow their menu item's action only while the start keys are enabled.
  table.fullScreenDockItem()->trigger();
  EXPECT_EQ(calls.last(), QStringLiteral("full"));
  {
    LogCapture quiet;
    table.enableStartHotKeys(false);
  }
  EXPECT_FALSE(table.fullScreenItem()->isEnabled());
  table.fullScreenDockItem()->trigger();
  EXPECT_EQ(calls.size(), 2);
  {
    LogCapture quiet;
    table.enableStartHotKeys(true);
    table.enableStartHotKeys(true);  // twice still calls the action once
  }
  table.fullScreenDockItem()->trigger();
  EXPECT_EQ(calls.size(), 3);

  table.setResumeTitles();
  EXPECT_EQ(table.pauseDockItem()->text(), QStringLiteral("Resume"));
  table.setPauseTitles();
  EXPECT_EQ(table.pauseDockItem()->text(), QStringLiteral("Pause"));
}

TEST_F(HotKeyTableTest, TheFieldTakesRefusesAndIgnoresKeys) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* field = new HotKeyWidget;
  auto* other = new HotKeyWidget;
  layout->addWidget(field);
  layout->addWidget(other);
  window.show();
  QApplication::setActiveWindow(&window);
  field->setupWithHotKey(table.pauseHotKey(), this, &table);

  // Escape, Space and Return end waiting without a change.
  for (auto [qt, sym] : {std::pair{int(Qt::Key_Escape), quint32(XKB_KEY_Escape)},
                         std::pair{int(Qt::Key_Space), quint32(XKB_KEY_space)},
                         std::pair{int(Qt::Key_Return), quint32(XKB_KEY_Return)}}) {
    edits.clear();
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(field, &click);
    ASSERT_TRUE(field->waitingForKeyDown());
    press(field, qt, sym);
    EXPECT_FALSE(field->waitingForKeyDown()) << sym;
    EXPECT_EQ(edits, (QStringList{"begin", "end"})) << sym;
    EXPECT_TRUE(table.pauseHotKey()->equalsWithKeyCode(35, kControlOption));
  }

  QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(field, &click);
  edits.clear();
  // Lone modifiers and lock keys: still waiting, nothing changed.
  press(field, Qt::Key_Control, XKB_KEY_Control_L, Qt::ControlModifier);
  press(field, Qt::Key_Shift, XKB_KEY_Shift_R, Qt::ShiftModifier);
  press(field, Qt::Key_CapsLock, XKB_KEY_Caps_Lock);
  press(field, Qt::Key_NumLock, XKB_KEY_Num_Lock);
  press(field, Qt::Key_Meta, XKB_KEY_Super_L, Qt::MetaModifier);
  EXPECT_TRUE(field->waitingForKeyDown());
  EXPECT_TRUE(edits.isEmpty());
  // The chapter-mark key's combination is taken: a beep, and it keeps waiting.
  press(field, Qt::Key_K, XKB_KEY_k, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(beeps, 1);
  EXPECT_TRUE(field->waitingForKeyDown());
  EXPECT_TRUE(table.pauseHotKey()->equalsWithKeyCode(35, kControlOption));
  // A free one is taken from the key's X symbol (upper case from Shift is the same key).
  press(field, Qt::Key_Q, XKB_KEY_Q, Qt::ShiftModifier | Qt::MetaModifier);
  EXPECT_FALSE(field->waitingForKeyDown());
  EXPECT_TRUE(table.pauseHotKey()->equalsWithKeyCode(12, 0x200 | 0x100));
  EXPECT_EQ(edits, QStringList{"end"});
  field->store();
  EXPECT_EQ(defaults_->integerForKey(QStringLiteral("HotKey_PauseCapture_Keycode")), 12);

  // Losing focus while waiting ends editing as Escape does.
  field->setFocus();
  QApplication::sendEvent(field, &click);
  ASSERT_TRUE(field->waitingForKeyDown());
  edits.clear();
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(field, &out);
  EXPECT_FALSE(field->waitingForKeyDown());
  EXPECT_EQ(edits, QStringList{"end"});
}

}  // namespace
}  // namespace tvx
