#pragma once
// Vended objects and distributed notifications on the session bus.
//
// A program vends one root object at "/" under a well-known bus name (no queueing, no
// replacement) with one interface; each method has a fixed signature and runs on the main
// thread. Calls with another name or signature get UnknownMethod, senders the object does not
// serve get AccessDenied, and a handler may answer any error (InvalidArgs naming the bad key).
//
// A proxy calls a peer by its unique name: a waiting call blocks with no time-out while the
// event loop keeps serving incoming calls (so nested calls back into this program are
// answered) and fails at once when the peer's connection goes; a one-way call expects no
// reply. A watcher reports when a peer's connection is gone.
//
// Distributed notifications are one signal, `post(name, userInfo)` of the interface
// "com.quorvel.DistributedNotificationCenter", which every observer of the name receives
// together with the sender's unique name.
//
// Values arrive as plain Qt values: booleans, integers, doubles, strings, QByteArray for "ay",
// QList<double> for "ad", QVariantMap for "a{sv}", QList<QVariantMap> for "aa{sv}" and
// QVariantList for other arrays; the same types are sent as those signatures.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <map>
#include <optional>

class QDBusServiceWatcher;

namespace tvx::ipc {

inline const char* const kNotificationInterface = "com.quorvel.DistributedNotificationCenter";
inline const char* const kErrorUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
inline const char* const kErrorInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
inline const char* const kErrorAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";
inline const char* const kErrorFailed = "org.freedesktop.DBus.Error.Failed";

// Registers the list types above with QtDBus (done by everything here; harmless to repeat).
void registerTypes();
// A received value (QDBusArgument, QDBusVariant) as the plain types above.
QVariant plainValue(const QVariant& value);
// The D-Bus signature of every value of a received "a{sv}" argument, by key.
QMap<QString, QString> valueSignatures(const QVariant& dictionaryArgument);

// What a method handler answers: values, or an error.
struct Reply {
  QVariantList values;
  QString errorName;  // empty: success
  QString errorMessage;
  static Reply error(const QString& name, const QString& message) { return {{}, name, message}; }
};

struct Call {
  QString sender;       // the caller's unique name
  QVariantList args;    // plain values
  QDBusMessage message; // as received
};

class RemoteObject : public QDBusVirtualObject {
  Q_OBJECT
 public:
  using Handler = std::function<Reply(const Call& call)>;

  explicit RemoteObject(const QString& interfaceName, QObject* parent = nullptr);
  ~RemoteObject() override;

  const QString& interfaceName() const { return interface_; }
  // `inSignature` is the arguments' signature ("" for none), `outSignature` the reply's.
  void addMethod(const QString& name, const QString& inSignature, const QString& outSignature, Handler handler);
  // Callers for which `allowed` answers NO get AccessDenied (everyone is served without one).
  void setPeerFilter(std::function<bool(const QString& sender)> allowed) { allowed_ = std::move(allowed); }

  // Registers the object at "/" and takes `busName`; false (logged) when either fails, e.g.
  // because another process owns the name.
  bool vend(const QString& busName, QDBusConnection connection = QDBusConnection::sessionBus());
  // Registers the object at `path` under the bus name the program already holds (a second
  // interface beside the vended root object); false (logged) when the path is taken.
  bool registerAt(const QString& path, QDBusConnection connection = QDBusConnection::sessionBus());
  void unvend();

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  struct Method {
    QString inSignature, outSignature;
    Handler handler;
  };
  QString interface_;
  std::map<QString, Method> methods_;
  std::function<bool(const QString&)> allowed_;
  std::optional<QDBusConnection> connection_;
  QString busName_;
  QString path_ = QStringLiteral("/");
};

// Calls to one peer's root object.
class RemoteProxy {
 public:
  RemoteProxy(const QString& peer, const QString& interfaceName,
              QDBusConnection connection = QDBusConnection::sessionBus());
  const QString& peer() const { return peer_; }

  // Waits for the reply (no time-out; incoming calls are served meanwhile). The answer is the
  // reply or the error message; a failure is logged as "<method> error <name>".
  QDBusMessage call(const QString& method, const QVariantList& args = {}) const;
  // The same, waiting at most `timeoutMs` for the reply: a peer that has not answered by then
  // gets the call all the same, and the answer is the time-out's error.
  QDBusMessage callWithin(int timeoutMs, const QString& method, const QVariantList& args = {}) const;
  // One-way: sent from the calling thread, no reply expected. False when it could not be sent.
  bool send(const QString& method, const QVariantList& args = {}) const;

 private:
  QDBusMessage message(const QString& method, const QVariantList& args) const;
  QString peer_, interface_;
  QDBusConnection connection_;
};

// Reports once that a peer's connection to the bus is gone (also when it was gone already).
class PeerWatcher : public QObject {
  Q_OBJECT
 public:
  explicit PeerWatcher(const QString& peer, QDBusConnection connection = QDBusConnection::sessionBus(),
                       QObject* parent = nullptr);
  ~PeerWatcher() override;
  const QString& peer() const { return peer_; }

 signals:
  void connectionDied(const QString& peer);

 private:
  void report();
  QString peer_;
  QDBusServiceWatcher* watcher_ = nullptr;
  bool reported_ = false;
};

// The process id and user id of a bus peer, from the bus itself.
std::optional<quint32> peerProcessId(const QString& peer, QDBusConnection connection = QDBusConnection::sessionBus());
std::optional<quint32> peerUserId(const QString& peer, QDBusConnection connection = QDBusConnection::sessionBus());

// Posts a distributed notification; false (logged) when it could not be sent.
bool postDistributedNotification(const QString& name, const QVariantMap& userInfo = {},
                                 QDBusConnection connection = QDBusConnection::sessionBus());

// Calls `handler` with the sender's unique name and the user info for every post of `name`.
class DistributedNotificationObserver : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(const QString& sender, const QVariantMap& userInfo)>;
  DistributedNotificationObserver(const QString& name, Handler handler,
                                  QDBusConnection connection = QDBusConnection::sessionBus(),
                                  QObject* parent = nullptr);
  ~DistributedNotificationObserver() override;
  bool isObserving() const { return observing_; }

 private slots:
  void post(const QString& name, const QVariantMap& userInfo, const QDBusMessage& message);

 private:
  QString name_;
  Handler handler_;
  QDBusConnection connection_;
  bool observing_ = false;
};

}  // namespace tvx::ipc
