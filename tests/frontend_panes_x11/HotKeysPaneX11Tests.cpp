// The hot-key preference pane on the test X server: which combinations the program holds
// after "defaults" and while a combination is being edited, as a second client's grab of the
// same combination tells.

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <QDir>

#include "XClient.h"
#include "frontend/AppHotKeys.h"
#include "frontend/panes/PreferencePanes.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx {
namespace {

// Calls the pane's reset and edit methods directly, then finds out whether the program holds a
// combination by trying to grab it from a second X connection. The hot-key table sits between the
// pane and the server: the pane changes it, and it registers the start keys and stores
// combinations in the defaults. Set-up therefore goes store, table, pane, and tear-down goes the
// other way.
constexpr quint32 kControlOption = 0x1800;

class HotKeysPaneX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok());
    // The running test's name is part of the domain, so a key stored by one test is not loaded by
    // the other.
    domain_ = QStringLiteral("com.quorvel.TavoluxTests.HotKeysPaneX11.%1")
                  .arg(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    QDir(System::defaultsFolder(domain_)).removeRecursively();
    defaults_ = std::make_unique<UserDefaults>(domain_);
    table_ = std::make_unique<AppHotKeys>();
    table_->lateInit({[](HotKeyTable&) {}, {}, {}, {}, {}, {}, {}}, defaults_.get());
    registerPreferencePanes();
    pane_ = create<HotKeysPane>();
    pane_->setHotKeyTable(table_.get());
    pane_->loadNib();
  }
  void TearDown() override {
    // The pane was given a bare pointer to the table, and the table one to the store, so each user
    // goes before what it points to.
    pane_ = nullptr;
    table_.reset();
    defaults_.reset();
    QDir(System::defaultsFolder(domain_)).removeRecursively();
  }
  // Whether another client is refused Control+Alt+<key>: the program holds it.
  bool heldByUs(quint32 keySym) {
    xcb_connection_t* c = other.connection();
    const xcb_keycode_t key = other.keycodeForKeysym(keySym);
    const quint16 mods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    // The checked request waits for the server's answer and returns a refusal here, as an error
    // the caller must free, instead of leaving it in the event queue.
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_grab_key_checked(c, 1, other.root(), mods, key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (error) {
      free(error);
      return true;
    }
    // A grab that succeeded must be given back, or this probe would itself block the program: F,
    // probed while editing, could not be registered again afterwards.
    xcb_ungrab_key(c, key, other.root(), mods);
    other.sync();
    return false;
  }

  // Declared before the connections, so the display is locked before they open and released after
  // they close.
  test::DisplayLock lock;
  test::XClient x, other;
  QString domain_;
  std::unique_ptr<UserDefaults> defaults_;
  std::unique_ptr<AppHotKeys> table_;
  Ref<HotKeysPane> pane_;
};

TEST_F(HotKeysPaneX11Test, DefaultsPutBackAllEightAndHoldOnlyTheFourStartKeys) {
  // The fixed-area key moved to Control+Alt+Q (12) and stored.
  table_->fixedAreaHotKey()->setKeyCode(12, kControlOption);
  table_->fixedAreaHotKey()->storeHotKey();
  pane_->setDefaultHotkeys();

  const QList<HotKeyWidget*> widgets = pane_->widgets();
  ASSERT_EQ(widgets.size(), 8);
  // Key codes in widget order, matching the first eight rows of grabs: 3 is the key probed there
  // as XKB_KEY_f.
  const quint32 defaultsInOrder[] = {15, 3, 46, 1, 8, 35, 37, 40};
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(widgets[i] && widgets[i]->hotKey()) << i;
    EXPECT_TRUE(widgets[i]->hotKey()->equalsWithKeyCode(defaultsInOrder[i], kControlOption)) << i;
  }
  const struct {
    quint32 keySym;
    bool held;
  } grabs[] = {{XKB_KEY_r, true},  {XKB_KEY_f, true},  {XKB_KEY_m, true},  {XKB_KEY_s, true},
               {XKB_KEY_c, false}, {XKB_KEY_p, false}, {XKB_KEY_l, false}, {XKB_KEY_k, false},
               {XKB_KEY_q, false}};
  for (const auto& g : grabs) EXPECT_EQ(heldByUs(g.keySym), g.held) << g.keySym;
}

TEST_F(HotKeysPaneX11Test, EditingReleasesTheStartKeysUntilItEnds) {
  ASSERT_TRUE(heldByUs(XKB_KEY_r));
  HotKeyWidget* fixed = pane_->widgets()[0];
  pane_->beginEditHotKeyInView(fixed);
  // Only the first widget is edited, yet F is released along with R.
  EXPECT_FALSE(heldByUs(XKB_KEY_r));
  EXPECT_FALSE(heldByUs(XKB_KEY_f));
  fixed->hotKey()->setKeyCode(12, kControlOption);
  pane_->endEditHotKeyInView(fixed);
  EXPECT_TRUE(heldByUs(XKB_KEY_q));
  EXPECT_FALSE(heldByUs(XKB_KEY_r));
  EXPECT_TRUE(heldByUs(XKB_KEY_f));
  // Stored, and the menu item shows it.
  EXPECT_EQ(defaults_->integerForKey(HotKey::keyCodeDefaultsKey(QStringLiteral("StartCaptureInFixedRect"))), 12);
  EXPECT_EQ(table_->fixedAreaItem()->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Q));
}

}  // namespace
}  // namespace tvx
