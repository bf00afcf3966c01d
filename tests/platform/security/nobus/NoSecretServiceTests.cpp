// The keychain on a session bus that has no Secret Service and cannot start one (a private
// dbus-daemon without service files): nothing is stored or found, and one log line says why.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/foundation/Log.h"
#include "platform/security/Keychain.h"

using namespace tvx;
using namespace tvx::security;

namespace {

// Brings up a private message bus, points this process at it, then asks the keychain to store,
// find and delete an entry. The address has to be in the environment before the first session bus
// connection, so the daemon starts first and the keychain is made last. If an ASSERT returns
// early, the QProcess destructor kills the daemon.
TEST(NoSecretServiceTest, NothingIsStoredAndOneLineIsLogged) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString config = dir.filePath(QStringLiteral("bus.conf"));
  QFile file(config);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type>"
             "<listen>unix:dir=" + QFile::encodeName(dir.path()) + "</listen><auth>EXTERNAL</auth>"
             "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
             "<allow own=\"*\"/></policy></busconfig>\n");
  file.close();
  QProcess bus;
  // With --nofork the daemon itself stays the child process, so processId() at the end names the
  // one to signal. Descriptor 1 is the standard output that the loop below reads.
  bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                            QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
  ASSERT_TRUE(bus.waitForStarted(10000));
  QByteArray address;
  while (!address.contains('\n') && bus.waitForReadyRead(10000)) address += bus.readAllStandardOutput();
  ASSERT_TRUE(address.contains('\n')) << "the bus printed no address";
  // Before anything in this process touches the session bus.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.trimmed().constData(), 1);

  {
    auto keychain = makeSecretServiceKeychain();
    // Capturing starts once the keychain exists, so the single line counted below covers all four
    // calls together, not one line per call.
    LogCapture log;
    EXPECT_FALSE(keychain->isAvailable());
    EXPECT_FALSE(keychain->addGenericPassword(QStringLiteral("YouTube"), QStringLiteral("someone"), QStringLiteral("pw")));
    EXPECT_FALSE(keychain->findGenericPassword(QStringLiteral("YouTube"), QStringLiteral("someone")).has_value());
    EXPECT_FALSE(keychain->deleteGenericPassword(QStringLiteral("YouTube"), QStringLiteral("someone")));
    ASSERT_EQ(log.lines().size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.lines()[0].contains(QStringLiteral("no Secret Service")));
    // The password given to addGenericPassword() must not appear in the message.
    EXPECT_FALSE(log.lines()[0].contains(QStringLiteral("pw")));
  }
  ::kill(pid_t(bus.processId()), SIGTERM);
  bus.waitForFinished(10000);
}

}  // namespace
