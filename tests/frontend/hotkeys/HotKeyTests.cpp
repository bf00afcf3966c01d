// Hot keys without a display: key names, stored combinations, display texts and the
// registration identifiers. Grabs on the X server are tested in the front-end's X11 suite.

#include <gtest/gtest.h>

#include <QDir>

#include "frontend/hotkeys/HotKey.h"
#include "frontend/hotkeys/KeyCodeNames.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx {
namespace {

// Checks hot keys from the key-name table up to registration, none of which needs a key to be
// grabbed. The table test stands alone; the others run on a fixture that gives each test its own
// defaults domain, where a HotKey reads its combination on construction and writes it on store or
// reset. The last test relies on a counter shared by all HotKey objects, so it compares
// identifiers with a starting value and not with fixed numbers.
TEST(KeyCodeNames, Table) {
  const std::pair<quint32, const char*> cases[] = {
      {0, "A"},        {15, "R"},     {46, "M"},          {18, "1"},          {22, "6"},         {29, "0"},
      {24, "="},       {39, "'"},     {41, ":"},          {42, "|"},          {50, "~"},         {36, "Return"},
      {49, "Space"},   {53, "Escape"}, {52, "Enter"},     {76, "Enter"},      {57, "Caps Lock"}, {58, "Option"},
      {65, "KP ."},    {71, "KP Clear"}, {82, "KP 0"},    {89, "KP 7"},       {91, "KP 8"},      {92, "KP 9"},
      {122, "F1"},     {111, "F12"},  {105, "F13"},       {117, "Forward Delete"}, {126, "Up Arrow"},
      {10, "a"},       {90, "5a"},    {127, "7f"},        {200, "c8"},        {0xFFFFFFFF, "ffffffff"}};
  // A code without a name comes out as bare lower-case hex, so 90 gives "5a" and the unset value
  // 0xFFFFFFFF gives "ffffffff".
  for (const auto& [code, text] : cases) EXPECT_EQ(NSStringFromKeyCode(code), QString::fromUtf8(text)) << code;
}

class HotKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the domain, so tests running side by side don't see each other's
    // stored keys.
    domain_ = QStringLiteral("com.quorvel.TavoluxTests.HotKey.%1")
                  .arg(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Values left by a run that ended before TearDown would otherwise be read as a stored
    // combination.
    QDir(System::defaultsFolder(domain_)).removeRecursively();
    defaults_ = std::make_unique<UserDefaults>(domain_);
  }
  void TearDown() override {
    // The store is destroyed first, so that no live object still works on the folder when it is
    // removed.
    defaults_.reset();
    QDir(System::defaultsFolder(domain_)).removeRecursively();
  }
  QString domain_;
  std::unique_ptr<UserDefaults> defaults_;
};

TEST_F(HotKeyTest, StoredCombinationOrTheDefault) {
  struct Case {
    QVariant key, modifiers;
    quint32 keyCode, modifierCode;
  } cases[] = {
      {{}, {}, 15, 0x1800},      // nothing stored
      {0, 0, 15, 0x1800},        // 0 and 0 count as nothing stored
      {3, 0x100, 3, 0x100},      // stored
      {0, 0x200, 0, 0x200},      // A with shift is a real combination
  };
  for (const Case& c : cases) {
    defaults_->setObject(c.key, HotKey::keyCodeDefaultsKey(QStringLiteral("Fixed")));
    defaults_->setObject(c.modifiers, HotKey::modifiersDefaultsKey(QStringLiteral("Fixed")));
    // Built after both values are set, because the constructor is what chooses between the stored
    // pair and the default pair passed here.
    HotKey key(QStringLiteral("Fixed"), 15, 0x1800, defaults_.get());
    EXPECT_EQ(key.keyCode(), c.keyCode);
    EXPECT_EQ(key.modifierCode(), c.modifierCode);
  }
}

TEST_F(HotKeyTest, StoreResetAndTexts) {
  HotKey key(QStringLiteral("StartCaptureInFixedRect"), 15, 0x1800, defaults_.get());
  EXPECT_EQ(key.keyCodeString(), QStringLiteral("CtrlAltR"));
  EXPECT_EQ(key.keyCodeFullString(), QStringLiteral("Ctrl + Alt + R"));
  // The bits add up to 0x1B00. The text lists the modifiers in a fixed order, whatever the order
  // they are combined in.
  key.setKeyCode(123, 0x200 | 0x100 | 0x1000 | 0x800);
  EXPECT_EQ(key.keyCodeFullString(), QStringLiteral("Shift + Ctrl + Alt + Super + Left Arrow"));
  key.storeHotKey();
  EXPECT_EQ(defaults_->integerForKey(QStringLiteral("HotKey_StartCaptureInFixedRect_Keycode")), 123);
  EXPECT_EQ(defaults_->integerForKey(QStringLiteral("HotKey_StartCaptureInFixedRect_Modifiers")), 0x1B00);
  HotKey again(QStringLiteral("StartCaptureInFixedRect"), 15, 0x1800, defaults_.get());
  EXPECT_TRUE(again.equalsWithKeyCode(123, 0x1B00));
  // Resetting also writes the default to the store: 15 is read back below without another
  // storeHotKey call.
  again.reset();
  EXPECT_TRUE(again.equalsWithKeyCode(15, 0x1800));
  EXPECT_EQ(defaults_->integerForKey(QStringLiteral("HotKey_StartCaptureInFixedRect_Keycode")), 15);
  EXPECT_EQ(HotKey().keyCode(), HotKey::kUnset);
}

TEST_F(HotKeyTest, RefusedRegistrationLogsAndIdentifiersAreNeverReused) {
  HotKey unset;  // no key: nothing can be grabbed
  LogCapture log;
  // Gives the number the next attempt will take without using it up. Refused attempts do use one
  // up, hence first, first + 1 and first + 2 below.
  const qint32 first = nextHotKeyID();
  EXPECT_FALSE(unset.registerHotKey());
  EXPECT_FALSE(unset.isRegistered());
  EXPECT_TRUE(log.contains(QStringLiteral("Can't register hotkey with keyCode=0xFFFFFFFF modifierCode=FFFFFFFF")));
  EXPECT_EQ(unset.hotKeyID(), first);
  HotKey other(QStringLiteral("Other"), 200, 0x1800, defaults_.get());  // no key has code 200
  EXPECT_FALSE(other.registerHotKey());
  EXPECT_EQ(other.hotKeyID(), first + 1);
  EXPECT_FALSE(unset.registerHotKey());
  EXPECT_EQ(unset.hotKeyID(), first + 2);
  EXPECT_TRUE(log.contains(QStringLiteral("Can't register hotkey with keyCode=0xC8 modifierCode=1800")));
}

}  // namespace
}  // namespace tvx
