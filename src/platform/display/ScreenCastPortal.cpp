/*
 * Asks the desktop portal over D-Bus for a screen-cast session and ends with a PipeWire descriptor
 * and the list of streams. An offer read beforehand decides whether start() sends anything; from
 * there callWithRequest() sends a step, and onResponse() takes its answer and starts the next one
 * according to step_. pendingRequestPath_ names the request object being awaited, and sessionPath_
 * is set while a session is open. Blocking calls run the event loop, so an answer can be handled
 * inside the call that asked for it, and state has to be set before calling. Outcomes reach the
 * caller through finish(). The grant functions pack the descriptor and the stream's data into a
 * dictionary and check them when it is unpacked.
 */
#include "platform/display/ScreenCastPortal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QRandomGenerator>
#include <climits>

#include "platform/foundation/Log.h"

namespace tvx {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");
// libdbus's "no time-out": calls to the service wait for its answer however long it takes.
constexpr int kNoTimeout = INT_MAX;
// Restore tokens stay good until the user revokes them.
constexpr quint32 kPersistUntilRevoked = 2;
constexpr quint32 kPersistVersion = 4;  // the service's version that keeps grants

// A reply that is not an error has neither name nor message and gives an empty string; start()
// puts a general text in place of an empty reason.
QString errorText(const QDBusMessage& reply) {
  return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
}

// Takes off one layer of QDBusVariant and returns other values unchanged, so callers need not know
// whether a value arrived wrapped.
QVariant unwrap(const QVariant& v) {
  if (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>()) return v.value<QDBusVariant>().variant();
  return v;
}

// Reads a D-Bus structure of two integers, which Qt delivers as an undecoded QDBusArgument. A
// missing key is an invalid QVariant and gives nullopt, so an absent position stays distinct from
// one at (0, 0).
std::optional<QPoint> pairOfInts(const QVariant& value) {
  const QVariant v = unwrap(value);
  if (v.userType() != qMetaTypeId<QDBusArgument>()) return std::nullopt;
  // Has to be const: the const overloads of beginStructure() and beginArray() read, the non-const
  // ones write.
  const QDBusArgument arg = v.value<QDBusArgument>();
  if (arg.currentType() != QDBusArgument::StructureType) return std::nullopt;
  int a = 0, b = 0;
  arg.beginStructure();
  arg >> a >> b;
  arg.endStructure();
  return QPoint(a, b);
}

// A missing or non-numeric value becomes the fallback; with the default 0 a bit mask then offers
// nothing and a version counts as the oldest.
quint32 toUInt(const QVariant& v, quint32 fallback = 0) {
  bool ok = false;
  const quint32 n = unwrap(v).toUInt(&ok);
  return ok ? n : fallback;
}

}  // namespace

ScreenCastOffer readScreenCastOffer(QDBusConnection bus) {
  ScreenCastOffer offer;
  if (!bus.isConnected()) {
    offer.why = QStringLiteral("no session bus");
    return offer;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("GetAll"));
  call << kInterface;
  // BlockWithGui keeps the event loop running during the wait, so other slots and timers of this
  // thread can run before the call returns.
  const QDBusMessage reply = bus.call(call, QDBus::BlockWithGui, kNoTimeout);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    offer.why = errorText(reply);
    return offer;
  }
  const QVariant first = reply.arguments().constFirst();
  QVariantMap props;
  // The property dictionary normally arrives still marshalled and is read out with >>; toMap()
  // covers one that is already decoded.
  if (first.userType() == qMetaTypeId<QDBusArgument>())
    first.value<QDBusArgument>() >> props;
  else
    props = first.toMap();
  // The presence of the property decides here, not its value: a mask of 0 still makes the offer
  // available, but offers() then refuses every source type.
  if (!props.contains(QStringLiteral("AvailableSourceTypes"))) {
    offer.why = QStringLiteral("the portal has no ScreenCast backend");
    return offer;
  }
  offer.available = true;
  // A missing version reads as 0, which is below kPersistVersion, so selectSources() asks for no
  // lasting grant.
  offer.version = toUInt(props.value(QStringLiteral("version")));
  offer.sourceTypes = toUInt(props.value(QStringLiteral("AvailableSourceTypes")));
  offer.cursorModes = toUInt(props.value(QStringLiteral("AvailableCursorModes")));
  return offer;
}

namespace {
std::optional<ScreenCastOffer> gOfferForTesting;
}  // namespace

// The override is looked at first, so the bus is not asked while one is set. A reference returned
// from the override is good only until the override is changed. The bus's first answer is kept
// even when it says that nothing is available.
const ScreenCastOffer& cachedScreenCastOffer() {
  if (gOfferForTesting) return *gOfferForTesting;
  static const ScreenCastOffer offer = readScreenCastOffer();
  return offer;
}

void setCachedScreenCastOfferForTesting(std::optional<ScreenCastOffer> offer) { gOfferForTesting = std::move(offer); }

// Tries the modes in order of preference. With 3 offered (Hidden and Embedded) and metadata
// wanted, bit 4 is missing and the result is Embedded, 2. With only Metadata offered but not
// wanted the result is 0, and selectSources() then leaves the cursor option out.
quint32 chooseCursorMode(quint32 offeredModes, bool wantMetadata) {
  if (wantMetadata && (offeredModes & ScreenCastCursor::Metadata)) return ScreenCastCursor::Metadata;
  if (offeredModes & ScreenCastCursor::Embedded) return ScreenCastCursor::Embedded;
  if (offeredModes & ScreenCastCursor::Hidden) return ScreenCastCursor::Hidden;
  return 0;
}

// Walks the array one structure at a time. A value of another type gives an empty list, which
// openPipeWireRemote() treats as a failed start.
QList<ScreenCastStreamInfo> decodeScreenCastStreams(const QVariant& value) {
  QList<ScreenCastStreamInfo> streams;
  const QVariant v = unwrap(value);
  if (v.userType() != qMetaTypeId<QDBusArgument>()) return streams;
  const QDBusArgument arg = v.value<QDBusArgument>();
  if (arg.currentType() != QDBusArgument::ArrayType) return streams;
  arg.beginArray();
  while (!arg.atEnd()) {
    ScreenCastStreamInfo s;
    QVariantMap props;
    arg.beginStructure();
    // The order of extraction must follow the structure's signature: first the node number, then
    // its property dictionary.
    arg >> s.node >> props;
    arg.endStructure();
    s.position = pairOfInts(props.value(QStringLiteral("position")));
    // The pair comes back as a QPoint whatever it means, so a size of 1920 by 1080 is x 1920, y
    // 1080 until it is turned into a QSize here.
    if (const auto size = pairOfInts(props.value(QStringLiteral("size")))) s.size = QSize(size->x(), size->y());
    s.sourceType = toUInt(props.value(QStringLiteral("source_type")));
    s.id = unwrap(props.value(QStringLiteral("id"))).toString();
    streams << s;
  }
  arg.endArray();
  return streams;
}

// ---- the grant ----------------------------------------------------------------------------------------------

QVariantMap encodeScreenCastGrant(const ScreenCastGrant& grant) {
  // The numbers go out as qint32 because decodeScreenCastGrant() accepts only non-negative values
  // of type Int; both functions must change together.
  return {{QStringLiteral("pipeWire"), QVariant::fromValue(QDBusUnixFileDescriptor(grant.pipeWireFd))},
          {QStringLiteral("node"), qint32(grant.node)},
          {QStringLiteral("sourceType"), qint32(grant.sourceType)},
          {QStringLiteral("cursorMode"), qint32(grant.cursorMode)},
          {QStringLiteral("area"), QVariant::fromValue(QList<double>{double(grant.area.x()), double(grant.area.y()),
                                                                      double(grant.area.width()),
                                                                      double(grant.area.height())})}};
}

// Checks the plain values first and duplicates the descriptor last, so no failing check leaves a
// descriptor behind that would have to be closed.
std::optional<ScreenCastGrant> decodeScreenCastGrant(const QVariant& entry, QString* error) {
  auto failed = [error](const QString& why) -> std::optional<ScreenCastGrant> {
    // `error` may be null. The text names the entry and the key, as in "screenCast.node: expected
    // a 32-bit integer".
    if (error) *error = kScreenCastRequestKey + QStringLiteral(".") + why;
    return std::nullopt;
  };
  // An entry still held as a QDBusArgument is refused too, so the caller has to unpack the
  // request's dictionaries first.
  if (entry.typeId() != QMetaType::QVariantMap) return failed(QStringLiteral(": expected a dictionary"));
  const QVariantMap m = entry.toMap();
  ScreenCastGrant g;
  for (const auto& [key, out] : {std::pair{QStringLiteral("node"), &g.node}, std::pair{QStringLiteral("sourceType"), &g.sourceType},
                                 std::pair{QStringLiteral("cursorMode"), &g.cursorMode}}) {
    // A missing key yields an invalid QVariant, which fails the type test below just as a negative
    // number does.
    const QVariant v = m.value(key);
    if (v.typeId() != QMetaType::Int || v.toInt() < 0) return failed(key + QStringLiteral(": expected a 32-bit integer"));
    *out = quint32(v.toInt());
  }
  QList<double> area;
  const QVariant a = m.value(QStringLiteral("area"));
  if (a.canConvert<QList<double>>()) area = a.value<QList<double>>();
  // Width and height must be above 0, while x and y may be negative, as for a monitor left of or
  // above the origin. The conversion to int drops fractions: 1279.9 becomes 1279.
  if (area.size() != 4 || area[2] <= 0 || area[3] <= 0) return failed(QStringLiteral("area: expected 4 numbers"));
  g.area = QRect(int(area[0]), int(area[1]), int(area[2]), int(area[3]));
  const QVariant fd = m.value(QStringLiteral("pipeWire"));
  if (fd.userType() != qMetaTypeId<QDBusUnixFileDescriptor>() || !fd.value<QDBusUnixFileDescriptor>().isValid())
    return failed(QStringLiteral("pipeWire: expected a file descriptor"));
  // Only a connected socket can be PipeWire's connection.
  const int received = fd.value<QDBusUnixFileDescriptor>().fileDescriptor();
  struct stat st {};
  if (::fstat(received, &st) != 0 || !S_ISSOCK(st.st_mode)) return failed(QStringLiteral("pipeWire: not a socket"));
  // The QDBusUnixFileDescriptor closes its own descriptor when its last copy goes, so the grant
  // needs a duplicate. The minimum of 3 keeps it clear of the standard streams, and close-on-exec
  // keeps it out of programs started later.
  g.pipeWireFd = ::fcntl(received, F_DUPFD_CLOEXEC, 3);
  if (g.pipeWireFd < 0) return failed(QStringLiteral("pipeWire: cannot be kept"));
  return g;
}

// ---- the session -------------------------------------------------------------------------------------------

ScreenCastSession::ScreenCastSession(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

// The callback is dropped first, so a session destroyed before its end never calls `done`. The
// descriptor is closed here only if takePipeWireFd() has not handed it over.
ScreenCastSession::~ScreenCastSession() {
  done_ = nullptr;
  close();
  if (pipeWireFd_ >= 0) ::close(pipeWireFd_);
}

// Tokens become the last element of an object path, which may hold only letters, digits and
// underscores. The random number is padded to 8 hex digits: 0x2a gives "tavolux0000002a".
QString ScreenCastSession::nextToken() {
  return QStringLiteral("tavolux%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

// Builds the path the service will give the request object. An object path allows neither colon
// nor dot, hence the changes to the bus name: ":1.42" with the token above ends in
// "request/1_42/tavolux0000002a".
QString ScreenCastSession::requestPath(const QString& token) const {
  QString sender = bus_.baseService();
  sender.remove(0, 1);  // ":1.42" -> "1_42"
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

// `token` must be the same one that `args` carries as handle_token, or the path listened to would
// not match the request. False comes back only after fail() has ended the session; true means that
// the answer is awaited or has already been handled.
bool ScreenCastSession::callWithRequest(const QString& method, const QVariantList& args, const QString& token) {
  // The answer comes as a signal of the request object; its path is known before the call, so
  // the signal is listened to before it can be sent.
  if (!pendingRequestPath_.isEmpty())
    bus_.disconnect(QString(), pendingRequestPath_, kRequestInterface, QStringLiteral("Response"), this,
                    SLOT(onResponse(uint, QVariantMap)));
  // A copy is kept because onResponse() or close() may change pendingRequestPath_ during the wait;
  // comparing the two afterwards shows whether this request is still the current one.
  const QString asked = requestPath(token);
  pendingRequestPath_ = asked;
  bus_.connect(QString(), pendingRequestPath_, kRequestInterface, QStringLiteral("Response"), this,
               SLOT(onResponse(uint, QVariantMap)));
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
  call.setArguments(args);
  const QDBusMessage reply = bus_.call(call, QDBus::BlockWithGui, kNoTimeout);
  // The wait runs the event loop, and the service may answer the request before its call
  // returns: then the answer has been handled and the next step (or the end) has come, with a
  // request of its own that this reply must not replace.
  if (pendingRequestPath_ != asked) return true;
  if (reply.type() != QDBusMessage::ReplyMessage) {
    logCallError(qPrintable(QStringLiteral("org.freedesktop.portal.ScreenCast.") + method), 1);
    fail(QStringLiteral("%1: %2").arg(method, errorText(reply)));
    return false;
  }
  // An older service may answer another request path than the one it was asked for.
  const QString answered = reply.arguments().value(0).value<QDBusObjectPath>().path();
  // Moves the subscription to the path the service really uses; without this the answer would go
  // unheard and the session would stay at this step.
  if (!answered.isEmpty() && answered != pendingRequestPath_) {
    bus_.disconnect(QString(), pendingRequestPath_, kRequestInterface, QStringLiteral("Response"), this,
                    SLOT(onResponse(uint, QVariantMap)));
    pendingRequestPath_ = answered;
    bus_.connect(QString(), pendingRequestPath_, kRequestInterface, QStringLiteral("Response"), this,
                 SLOT(onResponse(uint, QVariantMap)));
  }
  return true;
}

void ScreenCastSession::start(const ScreenCastOffer& offer, const ScreenCastRequest& request,
                              std::function<void(const ScreenCastResult&)> done) {
  done_ = std::move(done);
  request_ = request;
  version_ = offer.version;
  // Only modes that are both offered and accepted take part. With 7 offered, 3 accepted and
  // metadata wanted, the mask is 3 and the choice falls on Embedded.
  cursorMode_ = chooseCursorMode(offer.cursorModes & request.acceptedCursorModes, request.wantCursorMetadata);
  // Here and for a missing source type, `done` runs before start() returns, so the caller must be
  // ready for it by then.
  if (!offer.available) {
    ScreenCastResult r;
    r.outcome = ScreenCastOutcome::NotOffered;
    r.message = offer.why.isEmpty() ? QStringLiteral("the desktop offers no screen casting") : offer.why;
    finish(r);
    return;
  }
  if (!offer.offers(request.sourceType)) {
    ScreenCastResult r;
    r.outcome = ScreenCastOutcome::NotOffered;
    r.message = request.sourceType == ScreenCastSource::Window ? QStringLiteral("the desktop's screen casting offers no windows")
                                                                : QStringLiteral("the desktop's screen casting offers no monitors");
    finish(r);
    return;
  }
  // Set before the call, since the answer can arrive during it and onResponse() goes by step_. The
  // same holds for the later steps.
  step_ = Step::CreateSession;
  const QString token = nextToken();
  // The two tokens differ in use: the first names the request object and is passed on to predict
  // its path, the second is for the session, whose path is taken from the answer.
  QVariantMap options{{QStringLiteral("handle_token"), token}, {QStringLiteral("session_handle_token"), nextToken()}};
  callWithRequest(QStringLiteral("CreateSession"), {options}, token);
}

void ScreenCastSession::selectSources() {
  step_ = Step::SelectSources;
  const QString token = nextToken();
  QVariantMap options{{QStringLiteral("handle_token"), token},
                      {QStringLiteral("types"), request_.sourceType},
                      {QStringLiteral("multiple"), false}};
  if (cursorMode_) options.insert(QStringLiteral("cursor_mode"), cursorMode_);
  // Keeping the grant came with the service's version 4: an older one is not asked to.
  if (version_ >= kPersistVersion) {
    options.insert(QStringLiteral("persist_mode"), kPersistUntilRevoked);
    if (!request_.restoreToken.isEmpty()) options.insert(QStringLiteral("restore_token"), request_.restoreToken);
  }
  // The session has to travel as a D-Bus object path; a plain string would give the call another
  // signature.
  callWithRequest(QStringLiteral("SelectSources"), {QVariant::fromValue(QDBusObjectPath(sessionPath_)), options}, token);
}

void ScreenCastSession::startStreams() {
  step_ = Step::Start;
  const QString token = nextToken();
  QVariantMap options{{QStringLiteral("handle_token"), token}};
  callWithRequest(QStringLiteral("Start"),
                  {QVariant::fromValue(QDBusObjectPath(sessionPath_)), request_.parentWindow, options}, token);
}

// Runs once Start has succeeded. OpenPipeWireRemote answers in its own reply and not through a
// request object, so it bypasses callWithRequest().
void ScreenCastSession::openPipeWireRemote(const QVariantMap& startResults) {
  ScreenCastResult r;
  r.streams = decodeScreenCastStreams(startResults.value(QStringLiteral("streams")));
  r.restoreToken = unwrap(startResults.value(QStringLiteral("restore_token"))).toString();
  r.cursorMode = cursorMode_;
  r.sourceType = request_.sourceType;
  // Checked before the connection is opened, so a start without a stream leaves no descriptor to
  // look after.
  if (r.streams.isEmpty()) {
    fail(QStringLiteral("Start answered no stream"));
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("OpenPipeWireRemote"));
  call << QVariant::fromValue(QDBusObjectPath(sessionPath_)) << QVariantMap();
  const QDBusMessage reply = bus_.call(call, QDBus::BlockWithGui, kNoTimeout);
  const QDBusUnixFileDescriptor fd = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
  if (reply.type() != QDBusMessage::ReplyMessage || !fd.isValid()) {
    logCallError("org.freedesktop.portal.ScreenCast.OpenPipeWireRemote", 1);
    fail(QStringLiteral("OpenPipeWireRemote: %1").arg(errorText(reply)));
    return;
  }
  // `fd` closes its descriptor when this function returns; the duplicate stays with the session
  // until takePipeWireFd() or the destructor.
  pipeWireFd_ = ::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 3);
  if (pipeWireFd_ < 0) {
    logCallError("fcntl", errno);
    fail(QStringLiteral("the PipeWire connection cannot be kept"));
    return;
  }
  r.outcome = ScreenCastOutcome::Started;
  finish(r);
}

// May run inside the wait of callWithRequest(), in which case the next step's call nests within
// the previous one. Answers that come before a start or after the end are ignored.
void ScreenCastSession::onResponse(uint response, const QVariantMap& results) {
  if (step_ == Step::None || step_ == Step::Done) return;
  bus_.disconnect(QString(), pendingRequestPath_, kRequestInterface, QStringLiteral("Response"), this,
                  SLOT(onResponse(uint, QVariantMap)));
  // Cleared before the next step begins; this also tells a callWithRequest() still waiting further
  // up the stack that its request has been dealt with.
  pendingRequestPath_.clear();
  if (response == 1) {  // the user cancelled or closed the dialog
    ScreenCastResult r;
    r.outcome = ScreenCastOutcome::Refused;
    r.message = QStringLiteral("the screen sharing was declined");
    // Closed before finish(), so that isOpen() is already false when the callback runs.
    close();
    finish(r);
    return;
  }
  if (response != 0) {
    // Indexed by the value of Step, so the entries must keep the enum's order. Response 2 during
    // SelectSources reads "ended SelectSources (response 2)".
    static const char* const kSteps[] = {"", "CreateSession", "SelectSources", "Start", ""};
    fail(QStringLiteral("the screen-cast service ended %1 (response %2)").arg(QLatin1String(kSteps[int(step_)])).arg(response));
    return;
  }
  switch (step_) {
    case Step::CreateSession:
      sessionPath_ = unwrap(results.value(QStringLiteral("session_handle"))).toString();
      // The handle may come as a string or as an object path; toString() gives nothing for the
      // latter, so it is then read by its own type.
      if (sessionPath_.isEmpty()) sessionPath_ = unwrap(results.value(QStringLiteral("session_handle"))).value<QDBusObjectPath>().path();
      if (sessionPath_.isEmpty()) {
        fail(QStringLiteral("CreateSession answered no session"));
        return;
      }
      // Listened to before the sources are selected, so that a session ended by the service during
      // the later steps is noticed.
      bus_.connect(QString(), sessionPath_, kSessionInterface, QStringLiteral("Closed"), this,
                   SLOT(onSessionClosed(QVariantMap)));
      selectSources();
      break;
    case Step::SelectSources:
      startStreams();
      break;
    case Step::Start:
      openPipeWireRemote(results);
      break;
    default:
      break;
  }
}

// Clearing the path first keeps the close() inside fail() from sending Close to a session that has
// already ended. During a step the signal is followed by a Failed result; after the end only the
// signal is sent.
void ScreenCastSession::onSessionClosed(const QVariantMap&) {
  closedByService_ = true;
  bus_.disconnect(QString(), sessionPath_, kSessionInterface, QStringLiteral("Closed"), this, SLOT(onSessionClosed(QVariantMap)));
  sessionPath_.clear();
  emit sessionClosed();
  if (step_ != Step::Done && step_ != Step::None) fail(QStringLiteral("the screen-cast session was closed"));
}

// Neither calls `done` nor changes step_; fail() and onResponse() call finish() themselves
// afterwards. Closing a session midway from outside therefore gives no result.
void ScreenCastSession::close() {
  if (!pendingRequestPath_.isEmpty()) {
    bus_.disconnect(QString(), pendingRequestPath_, kRequestInterface, QStringLiteral("Response"), this,
                    SLOT(onResponse(uint, QVariantMap)));
    pendingRequestPath_.clear();
  }
  if (sessionPath_.isEmpty()) return;
  // Unsubscribed before Close is sent, so an end asked for here is not reported through
  // sessionClosed() or closedByService().
  bus_.disconnect(QString(), sessionPath_, kSessionInterface, QStringLiteral("Closed"), this, SLOT(onSessionClosed(QVariantMap)));
  // One way: the service needs to send nothing back.
  bus_.send(QDBusMessage::createMethodCall(kService, sessionPath_, kSessionInterface, QStringLiteral("Close")));
  sessionPath_.clear();
}

// Resetting the member passes ownership on: the destructor no longer closes the descriptor, and a
// second call gives -1.
int ScreenCastSession::takePipeWireFd() {
  const int fd = pipeWireFd_;
  pipeWireFd_ = -1;
  return fd;
}

// The common way out for errors: logs, closes the session, then reports Failed with the same
// message.
void ScreenCastSession::fail(const QString& message) {
  logLine(QStringLiteral("Screen casting: %1").arg(message));
  ScreenCastResult r;
  r.outcome = ScreenCastOutcome::Failed;
  r.message = message;
  close();
  finish(r);
}

// The callback is moved out before it is called, so it runs at most once. If the session is closed
// during the wait for OpenPipeWireRemote, fail() reports that, and the later finish() finds no
// callback left.
void ScreenCastSession::finish(ScreenCastResult result) {
  step_ = Step::Done;
  if (auto done = std::move(done_)) {
    // A moved-from std::function is in an unspecified state, so it is emptied explicitly.
    done_ = nullptr;
    done(result);
  }
}

}  // namespace tvx
