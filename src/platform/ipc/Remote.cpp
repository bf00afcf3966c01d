#include "platform/ipc/Remote.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QDBusVariant>
#include <QMetaObject>
#include <climits>

#include "platform/foundation/Log.h"

namespace tvx::ipc {

void registerTypes() {
  static const bool done = [] {
    qDBusRegisterMetaType<QList<double>>();
    qDBusRegisterMetaType<QList<QVariantMap>>();
    return true;
  }();
  (void)done;
}

namespace {

QVariant fromArgument(const QDBusArgument& arg);

QVariant element(const QDBusArgument& arg) { return plainValue(arg.asVariant()); }

QVariant fromArgument(const QDBusArgument& arg) {
  const QString sig = arg.currentSignature();
  switch (arg.currentType()) {
    case QDBusArgument::BasicType:
    case QDBusArgument::VariantType:
      return element(arg);
    case QDBusArgument::ArrayType: {
      if (sig == QLatin1String("ay")) {
        QByteArray bytes;
        arg >> bytes;
        return bytes;
      }
      if (sig == QLatin1String("as")) {
        QStringList strings;
        arg >> strings;
        return strings;
      }
      QVariantList list;
      arg.beginArray();
      while (!arg.atEnd()) list.append(element(arg));
      arg.endArray();
      if (sig == QLatin1String("ad")) {
        QList<double> numbers;
        for (const QVariant& v : list) numbers.append(v.toDouble());
        return QVariant::fromValue(numbers);
      }
      if (sig == QLatin1String("aa{sv}")) {
        QList<QVariantMap> maps;
        for (const QVariant& v : list) maps.append(v.toMap());
        return QVariant::fromValue(maps);
      }
      return list;
    }
    case QDBusArgument::MapType: {
      QVariantMap map;
      arg.beginMap();
      while (!arg.atEnd()) {
        arg.beginMapEntry();
        const QVariant key = element(arg);
        const QVariant value = element(arg);
        arg.endMapEntry();
        map.insert(key.toString(), value);
      }
      arg.endMap();
      return map;
    }
    case QDBusArgument::StructureType: {
      QVariantList fields;
      arg.beginStructure();
      while (!arg.atEnd()) fields.append(element(arg));
      arg.endStructure();
      return fields;
    }
    default:
      return {};
  }
}

QString errorText(const QDBusMessage& reply) {
  return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
}

}  // namespace

QVariant plainValue(const QVariant& value) {
  if (value.metaType() == QMetaType::fromType<QDBusArgument>()) return fromArgument(value.value<QDBusArgument>());
  if (value.metaType() == QMetaType::fromType<QDBusVariant>()) return plainValue(value.value<QDBusVariant>().variant());
  if (value.typeId() == QMetaType::QVariantMap) {
    QVariantMap map = value.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) it.value() = plainValue(it.value());
    return map;
  }
  return value;
}

QMap<QString, QString> valueSignatures(const QVariant& dictionaryArgument) {
  QMap<QString, QString> signatures;
  if (dictionaryArgument.metaType() != QMetaType::fromType<QDBusArgument>()) return signatures;
  const QDBusArgument arg = dictionaryArgument.value<QDBusArgument>();
  if (arg.currentType() != QDBusArgument::MapType) return signatures;
  arg.beginMap();
  while (!arg.atEnd()) {
    arg.beginMapEntry();
    const QString key = arg.asVariant().toString();
    // The entry's value is a variant; its contents' signature is what the sender chose.
    const QVariant inner = arg.asVariant().value<QDBusVariant>().variant();
    signatures.insert(key, inner.metaType() == QMetaType::fromType<QDBusArgument>()
                               ? inner.value<QDBusArgument>().currentSignature()
                               : QString::fromLatin1(QDBusMetaType::typeToSignature(inner.metaType())));
    arg.endMapEntry();
  }
  arg.endMap();
  return signatures;
}

// ---- RemoteObject ------------------------------------------------------------------------------------------

RemoteObject::RemoteObject(const QString& interfaceName, QObject* parent)
    : QDBusVirtualObject(parent), interface_(interfaceName) {
  registerTypes();
}

RemoteObject::~RemoteObject() { unvend(); }

void RemoteObject::addMethod(const QString& name, const QString& inSignature, const QString& outSignature,
                             Handler handler) {
  methods_[name] = Method{inSignature, outSignature, std::move(handler)};
}

bool RemoteObject::vend(const QString& busName, QDBusConnection connection) {
  if (!connection.isConnected()) {
    logLine(QStringLiteral("vend %1 error: no session bus (%2)").arg(busName, connection.lastError().message()));
    return false;
  }
  if (!connection.registerVirtualObject(QStringLiteral("/"), this)) {
    logLine(QStringLiteral("vend %1 error: the root object is taken").arg(busName));
    return false;
  }
  // No queueing and no replacement: the name is ours now, or vending fails.
  QDBusConnectionInterface* bus = connection.interface();
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
      bus->registerService(busName, QDBusConnectionInterface::DontQueueService,
                           QDBusConnectionInterface::DontAllowReplacement);
  if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
    logLine(QStringLiteral("vend %1 error: %2").arg(busName, reply.isValid() ? QStringLiteral("the name is taken")
                                                                               : reply.error().message()));
    connection.unregisterObject(QStringLiteral("/"));
    return false;
  }
  connection_ = connection;
  busName_ = busName;
  return true;
}

bool RemoteObject::registerAt(const QString& path, QDBusConnection connection) {
  if (!connection.isConnected() || !connection.registerVirtualObject(path, this)) {
    logLine(QStringLiteral("register %1 error: %2").arg(path, connection.isConnected() ? QStringLiteral("the path is taken")
                                                                                      : connection.lastError().message()));
    return false;
  }
  connection_ = connection;
  path_ = path;
  busName_.clear();
  return true;
}

void RemoteObject::unvend() {
  if (!connection_) return;
  connection_->unregisterObject(path_);
  if (!busName_.isEmpty()) connection_->interface()->unregisterService(busName_);
  connection_.reset();
}

QString RemoteObject::introspect(const QString& path) const {
  if (path != path_) return {};
  QString xml = QStringLiteral("  <interface name=\"%1\">\n").arg(interface_);
  auto args = [](const QString& signature, const char* direction) {
    QString out;
    // Signatures here are sequences of complete types; split them one type at a time.
    int depth = 0, start = 0;
    for (int i = 0; i < signature.size(); ++i) {
      const QChar c = signature[i];
      if (c == QLatin1Char('a')) continue;
      if (c == QLatin1Char('(') || c == QLatin1Char('{')) ++depth;
      if (c == QLatin1Char(')') || c == QLatin1Char('}')) --depth;
      if (depth == 0) {
        out += QStringLiteral("      <arg type=\"%1\" direction=\"%2\"/>\n")
                   .arg(signature.mid(start, i - start + 1), QLatin1String(direction));
        start = i + 1;
      }
    }
    return out;
  };
  for (const auto& [name, m] : methods_)
    xml += QStringLiteral("    <method name=\"%1\">\n").arg(name) + args(m.inSignature, "in") +
           args(m.outSignature, "out") + QStringLiteral("    </method>\n");
  return xml + QStringLiteral("  </interface>\n");
}

bool RemoteObject::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  if (message.type() != QDBusMessage::MethodCallMessage) return false;
  auto answer = [&](const QDBusMessage& reply) {
    if (message.isReplyRequired()) connection.send(reply);
    return true;
  };
  if (!message.interface().isEmpty() && message.interface() != interface_) return false;
  auto it = methods_.find(message.member());
  if (it == methods_.end() || it->second.inSignature != message.signature())
    return answer(message.createErrorReply(
        QString::fromLatin1(kErrorUnknownMethod),
        QStringLiteral("No method %1 with signature \"%2\" on interface %3")
            .arg(message.member(), message.signature(), interface_)));
  if (allowed_ && !allowed_(message.service()))
    return answer(message.createErrorReply(QString::fromLatin1(kErrorAccessDenied),
                                           QStringLiteral("%1 is not served here").arg(message.service())));
  Call call{message.service(), {}, message};
  for (const QVariant& arg : message.arguments()) call.args.append(plainValue(arg));
  // The handler may make waiting calls of its own; the method table can change meanwhile, so
  // the handler is copied first.
  const Handler handler = it->second.handler;
  const Reply reply = handler(call);
  if (!reply.errorName.isEmpty()) return answer(message.createErrorReply(reply.errorName, reply.errorMessage));
  return answer(message.createReply(reply.values));
}

// ---- RemoteProxy -------------------------------------------------------------------------------------------

RemoteProxy::RemoteProxy(const QString& peer, const QString& interfaceName, QDBusConnection connection)
    : peer_(peer), interface_(interfaceName), connection_(connection) {
  registerTypes();
}

QDBusMessage RemoteProxy::message(const QString& method, const QVariantList& args) const {
  QDBusMessage m = QDBusMessage::createMethodCall(peer_, QStringLiteral("/"), interface_, method);
  m.setAutoStartService(false);
  m.setArguments(args);
  return m;
}

QDBusMessage RemoteProxy::call(const QString& method, const QVariantList& args) const {
  // INT_MAX is libdbus's "no time-out"; the peer's disconnection ends the wait with an error.
  const QDBusMessage reply = connection_.call(message(method, args), QDBus::BlockWithGui, INT_MAX);
  if (reply.type() == QDBusMessage::ErrorMessage)
    logLine(QStringLiteral("%1 error %2").arg(method, errorText(reply)));
  return reply;
}

QDBusMessage RemoteProxy::callWithin(int timeoutMs, const QString& method, const QVariantList& args) const {
  // The wait is a loop of our own, which serves incoming calls meanwhile (the peer may call
  // back) and ends at the reply or at the time-out, whichever comes first. It looks at the call
  // itself as well as waiting for the notice of its end: a blocking call's own loop was seen
  // waiting on after its reply had been handled, with no time-out left to end it.
  QDBusPendingCall pending = connection_.asyncCall(message(method, args), timeoutMs);
  const QDeadlineTimer deadline(timeoutMs);
  if (!pending.isFinished()) {
    QEventLoop loop;
    QDBusPendingCallWatcher watcher(pending);
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    QTimer look;
    look.setInterval(50);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
      if (pending.isFinished() || deadline.hasExpired()) loop.quit();
    });
    look.start();
    if (!pending.isFinished()) loop.exec();
  }
  const QDBusMessage reply =
      pending.isFinished() ? pending.reply()
                           : QDBusMessage::createError(QDBusError::NoReply,
                                                       QStringLiteral("no answer within %1 ms").arg(timeoutMs));
  if (reply.type() == QDBusMessage::ErrorMessage)
    logLine(QStringLiteral("%1 error %2").arg(method, errorText(reply)));
  return reply;
}

bool RemoteProxy::send(const QString& method, const QVariantList& args) const {
  if (connection_.send(message(method, args))) return true;
  logLine(QStringLiteral("%1 error %2").arg(method, connection_.lastError().message()));
  return false;
}

// ---- PeerWatcher -------------------------------------------------------------------------------------------

PeerWatcher::PeerWatcher(const QString& peer, QDBusConnection connection, QObject* parent)
    : QObject(parent), peer_(peer) {
  watcher_ = new QDBusServiceWatcher(peer, connection, QDBusServiceWatcher::WatchForUnregistration, this);
  connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] { report(); });
  // A peer that left before the watch began is reported too, on the next pass of the loop.
  if (!connection.interface()->isServiceRegistered(peer).value())
    QMetaObject::invokeMethod(this, [this] { report(); }, Qt::QueuedConnection);
}

PeerWatcher::~PeerWatcher() = default;

void PeerWatcher::report() {
  if (reported_) return;
  reported_ = true;
  emit connectionDied(peer_);
}

// ---- the bus's facts about a peer --------------------------------------------------------------------------

std::optional<quint32> peerProcessId(const QString& peer, QDBusConnection connection) {
  const QDBusReply<uint> reply = connection.interface()->servicePid(peer);
  if (!reply.isValid()) {
    logLine(QStringLiteral("GetConnectionUnixProcessID error %1").arg(reply.error().name()));
    return std::nullopt;
  }
  return reply.value();
}

std::optional<quint32> peerUserId(const QString& peer, QDBusConnection connection) {
  const QDBusReply<uint> reply = connection.interface()->serviceUid(peer);
  if (!reply.isValid()) {
    logLine(QStringLiteral("GetConnectionUnixUser error %1").arg(reply.error().name()));
    return std::nullopt;
  }
  return reply.value();
}

// ---- distributed notifications -----------------------------------------------------------------------------

bool postDistributedNotification(const QString& name, const QVariantMap& userInfo, QDBusConnection connection) {
  registerTypes();
  QDBusMessage signal =
      QDBusMessage::createSignal(QStringLiteral("/"), QString::fromLatin1(kNotificationInterface), QStringLiteral("post"));
  signal << name << userInfo;
  if (connection.send(signal)) return true;
  logLine(QStringLiteral("post %1 error %2").arg(name, connection.lastError().message()));
  return false;
}

DistributedNotificationObserver::DistributedNotificationObserver(const QString& name, Handler handler,
                                                                 QDBusConnection connection, QObject* parent)
    : QObject(parent), name_(name), handler_(std::move(handler)), connection_(connection) {
  registerTypes();
  observing_ = connection_.connect(QString(), QString(), QString::fromLatin1(kNotificationInterface),
                                   QStringLiteral("post"), QStringLiteral("sa{sv}"), this,
                                   SLOT(post(QString, QVariantMap, QDBusMessage)));
  if (!observing_) logLine(QStringLiteral("observe %1 error %2").arg(name, connection_.lastError().message()));
}

DistributedNotificationObserver::~DistributedNotificationObserver() {
  if (observing_)
    connection_.disconnect(QString(), QString(), QString::fromLatin1(kNotificationInterface), QStringLiteral("post"),
                           QStringLiteral("sa{sv}"), this, SLOT(post(QString, QVariantMap, QDBusMessage)));
}

void DistributedNotificationObserver::post(const QString& name, const QVariantMap& userInfo, const QDBusMessage& message) {
  if (name != name_ || !handler_) return;
  handler_(message.service(), plainValue(userInfo).toMap());
}

}  // namespace tvx::ipc
