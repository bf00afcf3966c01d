// The sandbox answer and the real home folder, each case in a fresh process (the answer is
// cached for the life of a process, so a case cannot run after another in the same one).

#include "platform/foundation/SandboxHelper.h"

#include <QDir>
#include <QFileInfo>
#include <cstdlib>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace tvx {
namespace {

class SandboxHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // re-executes: a process with no cache
    if (QFileInfo::exists(QStringLiteral("/.flatpak-info"))) GTEST_SKIP() << "runs inside Flatpak";
  }
};

// Exits with 1 when the helper answers "sandboxed", 0 otherwise.
[[noreturn]] void exitWithAnswer() { std::_Exit(SandboxHelper::isRunningInSandbox() ? 1 : 0); }

TEST_F(SandboxHelperTest, AnswerComesFromTheEnvironmentOnce) {
  const struct {
    const char* name;
    const char* value;  // FLATPAK_ID; nullptr: unset
    int answer;
  } cases[] = {{"unset", nullptr, 0}, {"empty", "", 0}, {"set", "com.quorvel.Tavolux", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          if (c.value) setenv("FLATPAK_ID", c.value, 1);
          else unsetenv("FLATPAK_ID");
          exitWithAnswer();
        },
        ::testing::ExitedWithCode(c.answer), "");
  }
  // The first answer stays even when the environment changes afterwards.
  EXPECT_EXIT(
      {
        unsetenv("FLATPAK_ID");
        (void)SandboxHelper::isRunningInSandbox();
        setenv("FLATPAK_ID", "com.quorvel.Tavolux", 1);
        exitWithAnswer();
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SandboxHelperTest, RealHomeFolder) {
  const passwd* entry = getpwuid(getuid());
  ASSERT_NE(entry, nullptr);
  const QString real = QString::fromLocal8Bit(entry->pw_dir);
  // Outside the sandbox: the normal home folder, even one that $HOME moved elsewhere.
  EXPECT_EXIT(
      {
        unsetenv("FLATPAK_ID");
        setenv("HOME", "/tmp/elsewhere", 1);
        std::_Exit(SandboxHelper::pathToRealHomeFolder() == QDir::homePath() ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
  // Inside: the user database's entry, not the container's $HOME.
  EXPECT_EXIT(
      {
        setenv("FLATPAK_ID", "com.quorvel.Tavolux", 1);
        setenv("HOME", "/tmp/container-home", 1);
        std::_Exit(SandboxHelper::pathToRealHomeFolder() == real ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tvx
