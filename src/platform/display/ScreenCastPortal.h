#pragma once
// The desktop's screen-cast service: org.freedesktop.portal.ScreenCast (version 4) on the
// session bus. A session asks the user (through the desktop's own dialog, where the desktop
// shows one) for a monitor or a window and answers the PipeWire node that carries its picture
// and a connection to PipeWire that may read it.
//
// What the service offers (source types, cursor modes) is read first, and nothing is asked
// that it does not offer: a request it does not offer may get no answer at all, and calls wait
// without a time-out. A session runs CreateSession, SelectSources, Start and
// OpenPipeWireRemote; each step's answer arrives as the Response signal of its request object,
// on the thread that started the session. Start may answer a restore token: handed to the next
// session it starts the same choice without asking again, where the desktop keeps tokens. A
// token is good for one Start only, so every Start's new token replaces the old.

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace tvx {

// The service's numbers for source types and cursor modes (bit masks).
namespace ScreenCastSource {
constexpr quint32 Monitor = 1, Window = 2, Virtual = 4;
}
namespace ScreenCastCursor {
constexpr quint32 Hidden = 1, Embedded = 2, Metadata = 4;
}

struct ScreenCastOffer {
  bool available = false;  // the service answers and has a ScreenCast backend
  quint32 version = 0;
  quint32 sourceTypes = 0;
  quint32 cursorModes = 0;
  QString why;  // when not available: the bus's error

  bool offers(quint32 sourceType) const { return available && (sourceTypes & sourceType); }
  bool offersCursorMetadata() const { return available && (cursorModes & ScreenCastCursor::Metadata); }
};

// The service's properties (waits for the answer, serving the event loop meanwhile).
ScreenCastOffer readScreenCastOffer(QDBusConnection bus = QDBusConnection::sessionBus());

// The session bus's offer, read at the first call and kept for the program's life (what the
// user interface offers follows it).
const ScreenCastOffer& cachedScreenCastOffer();
// Tests: the offer the cache answers instead of the session bus's; none goes back to that.
void setCachedScreenCastOfferForTesting(std::optional<ScreenCastOffer> offer);

// The cursor mode to ask for: metadata where offered and wanted, else embedded in the picture,
// else hidden; 0 when the service offers none.
quint32 chooseCursorMode(quint32 offeredModes, bool wantMetadata);

struct ScreenCastStreamInfo {
  quint32 node = 0;                // the PipeWire node
  std::optional<QPoint> position;  // the monitor's place in the desktop's layout (logical pixels)
  std::optional<QSize> size;       // its logical size (of a window: the window's size)
  quint32 sourceType = 0;
  QString id;
};

// The streams of Start's results ("streams": a(ua{sv})).
QList<ScreenCastStreamInfo> decodeScreenCastStreams(const QVariant& streams);

struct ScreenCastRequest {
  quint32 sourceType = ScreenCastSource::Monitor;
  bool wantCursorMetadata = true;
  // The cursor modes that may be asked for (of those offered): all by default.
  quint32 acceptedCursorModes = ScreenCastCursor::Hidden | ScreenCastCursor::Embedded | ScreenCastCursor::Metadata;
  QString restoreToken;  // empty: none
  QString parentWindow;  // "x11:<hex id>", or empty
};

enum class ScreenCastOutcome {
  Started,     // the streams and a PipeWire connection
  Refused,     // the user declined or closed the dialog
  NotOffered,  // the service does not offer what was asked (nothing was sent)
  Failed,      // the service failed (message says how)
};

struct ScreenCastResult {
  ScreenCastOutcome outcome = ScreenCastOutcome::Failed;
  QString message;
  QList<ScreenCastStreamInfo> streams;
  QString restoreToken;  // the next session's token, if the service gave one
  quint32 cursorMode = 0;
  quint32 sourceType = 0;
};

// What the GUI program hands the recorder of a started session, as the record request's entry
// "screenCast": the PipeWire connection (a descriptor passed over the bus), the node, the source
// type, the cursor mode and the stream's area (a monitor's place and logical size in X server
// coordinates; a window's size at 0, 0).
struct ScreenCastGrant {
  int pipeWireFd = -1;  // after decoding: the recorder's own descriptor, to be closed by it
  quint32 node = 0;
  quint32 sourceType = ScreenCastSource::Monitor;
  quint32 cursorMode = 0;
  QRect area;
};
inline const QString kScreenCastRequestKey = QStringLiteral("screenCast");
// The entry's dictionary; the descriptor is duplicated for the bus, `grant` keeps its own.
QVariantMap encodeScreenCastGrant(const ScreenCastGrant& grant);
// The entry of a request, with a descriptor of its own; none with `error` when it is malformed
// or its descriptor is not a connected socket.
std::optional<ScreenCastGrant> decodeScreenCastGrant(const QVariant& entry, QString* error);

class ScreenCastSession : public QObject {
  Q_OBJECT
 public:
  explicit ScreenCastSession(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
  ~ScreenCastSession() override;  // closes the session

  // Starts a session with `offer` as read before; `done` is called once, on this thread.
  // Refused at once (NotOffered, nothing sent) when the offer lacks the source type.
  void start(const ScreenCastOffer& offer, const ScreenCastRequest& request,
             std::function<void(const ScreenCastResult&)> done);
  // Ends the session (its streams stop); nothing when none is open.
  void close();
  bool isOpen() const { return !sessionPath_.isEmpty(); }
  // The PipeWire connection of a started session, handed over once (the caller closes it); -1
  // when there is none.
  int takePipeWireFd();
  // The session ended on the service's side (the user stopped sharing).
  bool closedByService() const { return closedByService_; }

 signals:
  void sessionClosed();

 private slots:
  void onResponse(uint response, const QVariantMap& results);
  void onSessionClosed(const QVariantMap& details);

 private:
  enum class Step { None, CreateSession, SelectSources, Start, Done };
  QString nextToken();
  QString requestPath(const QString& token) const;
  bool callWithRequest(const QString& method, const QVariantList& args, const QString& token);
  void selectSources();
  void startStreams();
  void openPipeWireRemote(const QVariantMap& startResults);
  void finish(ScreenCastResult result);
  void fail(const QString& message);

  QDBusConnection bus_;
  Step step_ = Step::None;
  ScreenCastRequest request_;
  quint32 cursorMode_ = 0;
  quint32 version_ = 0;  // the service's
  QString sessionPath_;
  QString pendingRequestPath_;
  int pipeWireFd_ = -1;
  bool closedByService_ = false;
  std::function<void(const ScreenCastResult&)> done_;
};

}  // namespace tvx
