// The keychain over a real Secret Service: gnome-keyring-daemon started on the session bus of
// scripts/test with a fresh login keyring in a temporary home (its password on standard input),
// one round trip (store, look up, replace, delete), the daemon stopped by its pid. The memory
// keychain that the other suites use is checked beside it against the same expectations.

#include <gtest/gtest.h>

#include <signal.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/foundation/Log.h"
#include "platform/security/Keychain.h"

using namespace tvx;
using namespace tvx::security;

namespace {

bool secretServiceOwned() {
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  if (!bus) return false;
  const QDBusReply<bool> owned = bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
  return owned.isValid() && owned.value();
}

// A gnome-keyring-daemon of the test's own, with nothing of the developer's keyrings.
class KeyringDaemon {
 public:
  bool start(QString* why) {
    if (!home.isValid() || !runtime.isValid()) {
      *why = QStringLiteral("no temporary folder");
      return false;
    }
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir(home.path()).mkpath(QStringLiteral(".local/share"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    daemon.setProcessEnvironment(env);
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon.start(QStringLiteral("gnome-keyring-daemon"),
                 {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"), QStringLiteral("--unlock")});
    if (!daemon.waitForStarted(10000)) {
      *why = QStringLiteral("gnome-keyring-daemon did not start: ") + daemon.errorString();
      return false;
    }
    // The password of the new login keyring, then the end of input.
    daemon.write("keyring-test-password");
    daemon.closeWriteChannel();
    QDeadlineTimer deadline(20000);
    while (!secretServiceOwned() && daemon.state() == QProcess::Running && !deadline.hasExpired())
      daemon.waitForReadyRead(50);  // serves the process's events while it waits
    if (!secretServiceOwned()) {
      *why = QStringLiteral("org.freedesktop.secrets got no owner");
      return false;
    }
    return true;
  }
  ~KeyringDaemon() {
    if (daemon.state() != QProcess::NotRunning) {
      ::kill(pid_t(daemon.processId()), SIGTERM);
      if (!daemon.waitForFinished(10000)) {
        ::kill(pid_t(daemon.processId()), SIGKILL);
        daemon.waitForFinished(5000);
      }
    }
  }

  QTemporaryDir home, runtime;
  QProcess daemon;
};

void roundTrip(Keychain& keychain) {
  const QString service = QStringLiteral("YouTube"), account = QStringLiteral("tester ü");
  ASSERT_TRUE(keychain.isAvailable());
  EXPECT_FALSE(keychain.findGenericPassword(service, account).has_value());
  ASSERT_TRUE(keychain.addGenericPassword(service, account, QStringLiteral("first & ü")));
  EXPECT_EQ(keychain.findGenericPassword(service, account), QStringLiteral("first & ü"));
  EXPECT_FALSE(keychain.findGenericPassword(QStringLiteral("Other"), account).has_value());
  EXPECT_FALSE(keychain.findGenericPassword(service, QStringLiteral("tester")).has_value());
  ASSERT_TRUE(keychain.addGenericPassword(service, account, QStringLiteral("second")));
  EXPECT_EQ(keychain.findGenericPassword(service, account), QStringLiteral("second"));
  EXPECT_TRUE(keychain.deleteGenericPassword(service, account));
  EXPECT_FALSE(keychain.findGenericPassword(service, account).has_value());
  EXPECT_FALSE(keychain.deleteGenericPassword(service, account));
}

TEST(SecretServiceKeychainTest, RoundTripAgainstGnomeKeyring) {
  ASSERT_FALSE(secretServiceOwned()) << "another Secret Service runs on this test bus";
  KeyringDaemon keyring;
  QString why;
  ASSERT_TRUE(keyring.start(&why)) << why.toStdString();
  auto keychain = makeSecretServiceKeychain();
  LogCapture log;
  roundTrip(*keychain);
  for (const QString& line : log.lines()) EXPECT_FALSE(line.contains(QStringLiteral("first"))) << "a password was logged";
}

TEST(MemoryKeychainTest, BehavesLikeTheSecretService) {
  MemoryKeychain memory;
  roundTrip(memory);
  memory.available = false;
  EXPECT_FALSE(memory.addGenericPassword(QStringLiteral("YouTube"), QStringLiteral("a"), QStringLiteral("b")));
  EXPECT_TRUE(memory.items.isEmpty());
}

}  // namespace
