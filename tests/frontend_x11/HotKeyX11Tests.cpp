// The program's hot keys on the test X server, pressed with synthetic input (XTEST).

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <QDir>
#include <QKeySequence>

#include "XClient.h"
#include "frontend/AppHotKeys.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx {
namespace {

class AppHotKeysX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok());
    if (!x.hasXTest()) GTEST_SKIP() << "the X server has no XTEST extension, synthetic input cannot be made";
    domain_ = QStringLiteral("com.quorvel.TavoluxTests.AppHotKeysX11.%1")
                  .arg(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    QDir(System::defaultsFolder(domain_)).removeRecursively();
    defaults_ = std::make_unique<UserDefaults>(domain_);
  }
  void TearDown() override {
    table.reset();
    defaults_.reset();
    QDir(System::defaultsFolder(domain_)).removeRecursively();
  }
  void lateInit() {
    table = std::make_unique<AppHotKeys>();
    table->lateInit({[this](HotKeyTable& t) { fixed.push_back(&t); }, {}, {}, {}, {}, {}, {}}, defaults_.get());
  }
  void pressControlAlt(quint32 keySym) {
    const xcb_keycode_t control = x.keycodeForKeysym(XKB_KEY_Control_L), alt = x.keycodeForKeysym(XKB_KEY_Alt_L),
                        key = x.keycodeForKeysym(keySym);
    ASSERT_TRUE(control && alt && key);
    x.fakeKey(control, true);
    x.fakeKey(alt, true);
    x.fakeKey(key, true);
    x.fakeKey(key, false);
    x.fakeKey(alt, false);
    x.fakeKey(control, false);
  }

  test::DisplayLock lock;
  test::XClient x;
  QString domain_;
  std::unique_ptr<UserDefaults> defaults_;
  std::unique_ptr<AppHotKeys> table;
  std::vector<HotKeyTable*> fixed;
};

TEST_F(AppHotKeysX11Test, ControlOptionRReachesTheFixedAreaActionWithTheTable) {
  lateInit();
  ASSERT_TRUE(table->fixedAreaHotKey()->isRegistered());
  pressControlAlt(XKB_KEY_r);
  ASSERT_TRUE(test::waitUntil([&] { return !fixed.empty(); }));
  EXPECT_EQ(fixed, std::vector<HotKeyTable*>{table.get()});

  // Unregistered while a combination is being edited: the press does nothing.
  table->enableStartHotKeys(false);
  pressControlAlt(XKB_KEY_r);
  test::pumpFor(100);
  EXPECT_EQ(fixed.size(), 1u);
}

TEST_F(AppHotKeysX11Test, ACombinationAnotherProgramHoldsIsLoggedAndRefused) {
  // Another program holds Control+Alt+F (the full-screen key) before we start.
  xcb_connection_t* c = x.connection();
  const xcb_keycode_t f = x.keycodeForKeysym(XKB_KEY_f);
  xcb_grab_key(c, 1, x.root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, f, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  x.sync();
  LogCapture log;
  QList<QStringList> told;
  table = std::make_unique<AppHotKeys>();
  table->keysBecameUnavailable = [&](const QStringList& keys) { told << keys; };
  table->lateInit({}, defaults_.get());
  EXPECT_TRUE(log.contains(QStringLiteral("Can't register hotkey with keyCode=0x3 modifierCode=1800")));
  EXPECT_FALSE(table->fullScreenHotKey()->isRegistered());
  EXPECT_FALSE(table->fullScreenHotKey()->registerHotKey());
  EXPECT_TRUE(table->fixedAreaHotKey()->isRegistered());  // the others work
  // The user is told which key, and its menu item shows none.
  EXPECT_EQ(told, QList<QStringList>{{QStringLiteral("Ctrl + Alt + F (Fullscreen)")}});
  EXPECT_TRUE(table->fullScreenItem()->shortcut().isEmpty());
  EXPECT_EQ(table->fixedAreaItem()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+R")));
  // Registered again while still held: not told twice.
  table->enableStartHotKeys(false);
  table->enableStartHotKeys(true);
  EXPECT_EQ(told.size(), 1);
  // Once the other program lets go, the next registration takes it and the item shows it.
  xcb_ungrab_key(c, f, x.root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
  x.sync();
  table->enableStartHotKeys(false);
  table->enableStartHotKeys(true);
  EXPECT_TRUE(table->fullScreenHotKey()->isRegistered());
  EXPECT_EQ(table->fullScreenItem()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+F")));
  EXPECT_EQ(told.size(), 1);
}

}  // namespace
}  // namespace tvx
