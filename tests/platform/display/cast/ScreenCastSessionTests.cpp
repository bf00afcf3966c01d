// A screen-cast session against a stand-in for the desktop's service on a bus of the test's own,
// served from another thread: the service may send a request's answer before the call that
// made the request returns (the request path is known in advance so that no answer is missed),
// and the session, whose calls serve the event loop while they wait, must follow every step
// whichever comes first.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <mutex>

#include "PrivateBus.h"
#include "platform/display/ScreenCastPortal.h"

// Runs a ScreenCastSession against StandInService over a private bus, with the service object
// living on a QThread and the test thread pumping the session's events in waitFor. Each service
// step returns a request path and sends its result separately as a Response signal, at once or
// after a delay, as the case's bits say. The node number, the restore token and the recorded
// SelectSources options are what the tests compare. CastStreamEntry and its list must be
// registered with Qt D-Bus before Start can send the streams. A round is taken down in order:
// session, bus name and object, thread, connections.
struct CastStreamEntry {
  uint node = 0;
  QVariantMap properties;
};
// Writes the D-Bus structure (ua{sv}). The fields must go out in the order in which the operator
// below reads them.
QDBusArgument& operator<<(QDBusArgument& arg, const CastStreamEntry& s) {
  arg.beginStructure();
  arg << s.node << s.properties;
  arg.endStructure();
  return arg;
}
// Registration with qDBusRegisterMetaType needs this direction too, although the service here just
// writes entries.
const QDBusArgument& operator>>(const QDBusArgument& arg, CastStreamEntry& s) {
  arg.beginStructure();
  arg >> s.node >> s.properties;
  arg.endStructure();
  return arg;
}
Q_DECLARE_METATYPE(CastStreamEntry)

namespace tvx {
namespace {

constexpr uint kNode = 57;

// The service's steps, as bits of which answer before their call returns.
enum Early : unsigned { NoneEarly = 0, SessionEarly = 1, SourcesEarly = 2, StartEarly = 4 };

class StandInService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.ScreenCast")

 public:
  StandInService(QString connectionName, unsigned early) : connection_(std::move(connectionName)), early_(early) {}

 public slots:
  // Qt D-Bus fills a trailing QDBusMessage parameter with the incoming call and leaves it out of
  // the method's D-Bus signature, so the client still calls with the options alone.
  QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& call) {
    return answer(call, options, SessionEarly,
                  {{QStringLiteral("session_handle"), QStringLiteral("/org/freedesktop/portal/desktop/session/1/test")}});
  }
  QDBusObjectPath SelectSources(const QDBusObjectPath&, const QVariantMap& options, const QDBusMessage& call) {
    {
      // This runs on the service's thread while the test reads the map from its own, hence the
      // lock. The block releases it before the answer goes out.
      std::lock_guard lock(mutex_);
      selected_ = options;
    }
    return answer(call, options, SourcesEarly, {});
  }
  // The options of the last SelectSources (any thread).
  QVariantMap selected() const {
    std::lock_guard lock(mutex_);
    // The returned copy is made before the guard unlocks, so the caller holds a map of its own.
    return selected_;
  }
  QDBusObjectPath Start(const QDBusObjectPath&, const QString&, const QVariantMap& options, const QDBusMessage& call) {
    CastStreamEntry stream;
    stream.node = kNode;
    // The list goes out as a(ua{sv}), holding one stream with node 57 and no properties.
    return answer(call, options, StartEarly,
                  {{QStringLiteral("streams"), QVariant::fromValue(QList<CastStreamEntry>{stream})},
                   {QStringLiteral("restore_token"), QStringLiteral("token-1")}});
  }
  // This step answers in its own reply, with no request object. The client receives a real socket
  // whose other end is closed, which is enough for tests that just check and close the descriptor.
  QDBusUnixFileDescriptor OpenPipeWireRemote(const QDBusObjectPath&, const QVariantMap&) {
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {};
    QDBusUnixFileDescriptor fd(pair[0]);  // duplicates it
    ::close(pair[0]);
    ::close(pair[1]);
    return fd;
  }

 private:
  // The request object's path, its answer sent now (before the reply) or a while after it.
  QDBusObjectPath answer(const QDBusMessage& call, const QVariantMap& options, Early step, const QVariantMap& results) {
    // The request path must be the one the client works out in advance: sender ":1.42" loses its
    // colon and becomes "1_42", which gives .../request/1_42/ followed by the client's
    // handle_token.
    QString sender = call.service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                             .arg(sender, options.value(QStringLiteral("handle_token")).toString());
    QDBusMessage response =
        QDBusMessage::createTargetedSignal(call.service(), path, QStringLiteral("org.freedesktop.portal.Request"),
                                           QStringLiteral("Response"));
    // Response code 0 means success in the portal's protocol.
    response << 0u << results;
    const QString connection = connection_;
    // The lambda may run after this method has returned, so it holds the message and the
    // connection's name by value and looks the connection up again by that name.
    auto send = [connection, response] { QDBusConnection(connection).send(response); };
    // With early_ = 5 (session and start) the steps 1 and 4 send here, before Qt D-Bus sends the
    // slot's reply, and step 2 waits 100 ms. The timer runs on the service's thread and is dropped
    // if the service is deleted first.
    if (early_ & step)
      send();
    else
      QTimer::singleShot(100, this, send);
    return QDBusObjectPath(path);
  }

  QString connection_;
  unsigned early_;
  mutable std::mutex mutex_;
  QVariantMap selected_;
};

bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Asked once more, so a result that arrived in the last slice counts even when the time has run
  // out.
  return done();
}

TEST(ScreenCastSessionTest, FollowsEveryStepWhetherTheServiceAnswersBeforeOrAfterTheCallReturns) {
  QString why;
  const QString address = test::anotherSessionBus(&why);
  if (address.isEmpty()) GTEST_SKIP() << "no session bus of the test's own: " << qPrintable(why);
  qDBusRegisterMetaType<CastStreamEntry>();
  // The list needs its own registration, as the streams are sent as an array.
  qDBusRegisterMetaType<QList<CastStreamEntry>>();
  const struct {
    const char* name;
    unsigned early;
  } cases[] = {{"every answer after its call", NoneEarly},
               {"the session's answer before its call", SessionEarly},
               {"the sources' answer before its call", SourcesEarly},
               {"the start's answer before its call", StartEarly},
               {"the session's and the start's before", SessionEarly | StartEarly},
               {"every answer before its call", SessionEarly | SourcesEarly | StartEarly}};
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Names such as "service0" and "client0" keep the connections of one round apart from those of
    // the next.
    const QString serviceName = QStringLiteral("service%1").arg(round), clientName = QStringLiteral("client%1").arg(round);
    ++round;
    QDBusConnection serviceBus = QDBusConnection::connectToBus(address, serviceName);
    ASSERT_TRUE(serviceBus.isConnected()) << qPrintable(serviceBus.lastError().message());
    QThread thread;
    // Created without a parent, since moveToThread refuses an object that has one. The thread's
    // finished signal deletes it.
    auto* service = new StandInService(serviceName, c.early);
    service->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, service, &QObject::deleteLater);
    thread.start();
    ASSERT_TRUE(serviceBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), service,
                                          QDBusConnection::ExportAllSlots));
    // The name is taken after the object is in place, so a client that finds the service also
    // finds its object.
    ASSERT_TRUE(serviceBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    {
      // The inner block ends the session while the service is still on the bus and its thread
      // still runs.
      ScreenCastSession session(QDBusConnection::connectToBus(address, clientName));
      ScreenCastOffer offer;
      offer.available = true;
      offer.sourceTypes = ScreenCastSource::Monitor;
      offer.cursorModes = ScreenCastCursor::Embedded;
      std::optional<ScreenCastResult> result;
      session.start(offer, ScreenCastRequest{}, [&](const ScreenCastResult& r) { result = r; });
      // Three late answers add up to about 0.3 s, far below the limit of 10 s, so reaching it
      // means that an answer was missed.
      ASSERT_TRUE(waitFor([&] { return result.has_value(); }, 10000)) << "the session waits for an answer already given";
      EXPECT_EQ(result->outcome, ScreenCastOutcome::Started) << qPrintable(result->message);
      ASSERT_EQ(result->streams.size(), 1);
      EXPECT_EQ(result->streams[0].node, kNode);
      EXPECT_EQ(result->restoreToken, QStringLiteral("token-1"));
      const int fd = session.takePipeWireFd();
      EXPECT_GE(fd, 0);
      // Taking the descriptor makes the test its owner, so it must close it.
      if (fd >= 0) ::close(fd);
    }
    serviceBus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    serviceBus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    thread.quit();
    // A QThread must not be destroyed while it runs, so the test waits for its end before the
    // round's scope closes.
    thread.wait();
    QDBusConnection::disconnectFromBus(serviceName);
    QDBusConnection::disconnectFromBus(clientName);
  }
}

// Keeping the grant (persist_mode, and the restore token of an earlier grant) came with the
// service's version 4: a service of version 3 is not asked for it, one of version 4 is.
TEST(ScreenCastSessionTest, AsksToKeepTheGrantOnlyOfAServiceThatKnowsHow) {
  QString why;
  const QString address = test::anotherSessionBus(&why);
  if (address.isEmpty()) GTEST_SKIP() << "no session bus of the test's own: " << qPrintable(why);
  qDBusRegisterMetaType<CastStreamEntry>();
  qDBusRegisterMetaType<QList<CastStreamEntry>>();
  // The two versions on either side of the step at which the options appear.
  for (const quint32 version : {3u, 4u}) {
    SCOPED_TRACE(version);
    const QString serviceName = QStringLiteral("kept-service%1").arg(version), clientName = QStringLiteral("kept-client%1").arg(version);
    QDBusConnection serviceBus = QDBusConnection::connectToBus(address, serviceName);
    ASSERT_TRUE(serviceBus.isConnected()) << qPrintable(serviceBus.lastError().message());
    QThread thread;
    auto* service = new StandInService(serviceName, NoneEarly);
    service->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, service, &QObject::deleteLater);
    thread.start();
    ASSERT_TRUE(serviceBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), service,
                                          QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serviceBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    {
      ScreenCastSession session(QDBusConnection::connectToBus(address, clientName));
      ScreenCastOffer offer;
      offer.available = true;
      offer.version = version;
      offer.sourceTypes = ScreenCastSource::Monitor;
      offer.cursorModes = ScreenCastCursor::Embedded;
      ScreenCastRequest request;
      // Differs from the "token-1" that Start hands out, so the check below sees the token that
      // was sent in.
      request.restoreToken = QStringLiteral("token-0");
      std::optional<ScreenCastResult> result;
      session.start(offer, request, [&](const ScreenCastResult& r) { result = r; });
      ASSERT_TRUE(waitFor([&] { return result.has_value(); }, 10000));
      EXPECT_EQ(result->outcome, ScreenCastOutcome::Started) << qPrintable(result->message);
      // A direct call from the test's thread, which the mutex allows. The result has arrived, so
      // SelectSources has been handled, and the service lives until its thread ends.
      const QVariantMap selected = service->selected();
      EXPECT_EQ(selected.contains(QStringLiteral("persist_mode")), version >= 4);
      // With version 3 the key is missing, and its value reads as an empty string.
      EXPECT_EQ(selected.value(QStringLiteral("restore_token")).toString(), version >= 4 ? QStringLiteral("token-0") : QString());
      EXPECT_EQ(selected.value(QStringLiteral("cursor_mode")).toUInt(), ScreenCastCursor::Embedded);
      const int fd = session.takePipeWireFd();
      if (fd >= 0) ::close(fd);
    }
    serviceBus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    serviceBus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    thread.quit();
    thread.wait();
    QDBusConnection::disconnectFromBus(serviceName);
    QDBusConnection::disconnectFromBus(clientName);
  }
}

}  // namespace
}  // namespace tvx

#include "ScreenCastSessionTests.moc"
