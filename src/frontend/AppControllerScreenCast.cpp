// The controller's side of screen casting on a Wayland session: before the recorder starts the
// desktop is asked for the screen (or a window) through its screen-cast service, whose own
// dialog stands in for the screen choice and the window picker. A refusal returns to idle as
// the picker's Cancel does; the session lasts until the program is idle again.

#include <unistd.h>

#include "frontend/AppController.h"
#include "platform/display/Screens.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx {

namespace {
QString sourceTypeName(quint32 type) { return type == ScreenCastSource::Window ? QStringLiteral("window") : QStringLiteral("monitor"); }
}  // namespace

void AppController::startScreenCast() {
  UserDefaults& d = defaults();
  const quint32 type = tavoluxState_ == 4 ? ScreenCastSource::Window : ScreenCastSource::Monitor;
  QDBusConnection bus = screenCastBus_ ? *screenCastBus_ : QDBusConnection::sessionBus();
  const ScreenCastOffer offer = readScreenCastOffer(bus);
  ScreenCastRequest request;
  request.sourceType = type;
  request.wantCursorMetadata = true;
  request.restoreToken = d.dictionaryForKey(kScreenCastRestoreTokensKey).value(sourceTypeName(type)).toString();
  screenCast_ = std::make_unique<ScreenCastSession>(bus);
  QPointer<AppController> self(this);
  screenCast_->start(offer, request, [self](const ScreenCastResult& result) {
    // Later, from the event loop: the answer may come inside the call that started the session.
    QMetaObject::invokeMethod(
        self.data(), [self, result] { if (self) self->screenCastAnswered(result); }, Qt::QueuedConnection);
  });
}

void AppController::screenCastAnswered(const ScreenCastResult& result) {
  if (!screenCast_) return;
  if (!result.restoreToken.isEmpty()) {
    // Tokens serve one start: the new one replaces the one just used.
    QVariantMap tokens = defaults().dictionaryForKey(kScreenCastRestoreTokensKey);
    tokens.insert(sourceTypeName(result.sourceType), result.restoreToken);
    defaults().setDictionary(tokens, kScreenCastRestoreTokensKey);
  }
  auto giveUp = [this](const QString& titleKey, const QString& message) {
    closeScreenCast();
    flow_->setCurrentlyIdling(true);
    if (!titleKey.isEmpty()) flow_->showAlert(localizedString(titleKey), message);
    flow_->setIdle(false);
  };
  switch (result.outcome) {
    case ScreenCastOutcome::Refused:
      logLine(QStringLiteral("Screen casting: %1").arg(result.message));
      giveUp({}, {});
      return;
    case ScreenCastOutcome::NotOffered:
      giveUp(QStringLiteral("_ScreenCast_Failed_title"),
             formatString(localizedString(QStringLiteral("_ScreenCast_Failed_msg")), {result.message}));
      return;
    case ScreenCastOutcome::Failed:
      // How the service failed (its response) the session has logged.
      giveUp(QStringLiteral("_ScreenCast_Failed_title"), localizedString(QStringLiteral("_ScreenCast_NotShared_msg")));
      return;
    case ScreenCastOutcome::Started: break;
  }
  const ScreenCastStreamInfo& stream = result.streams.constFirst();
  ScreenCastGrant grant;
  grant.node = stream.node;
  grant.sourceType = result.sourceType;
  grant.cursorMode = result.cursorMode;
  if (result.sourceType == ScreenCastSource::Monitor) {
    // The shared monitor must be the screen the recording was chosen on.
    const QList<Screen> all = screens_ ? screens_() : screens();
    const int index = lastSelectedScreenIndex_ >= 0 && lastSelectedScreenIndex_ < all.size() ? lastSelectedScreenIndex_ : 0;
    const QRect screen = all.isEmpty() ? QRect() : all.at(index).serverFrame;
    QRect area = screen;
    if (stream.size) area.setSize(*stream.size);
    if (stream.position) area.moveTopLeft(*stream.position);
    if (area != screen) {
      logLine(QStringLiteral("Screen casting: the shared monitor (%1, %2, %3 x %4) is not the chosen screen (%5, %6, %7 x %8)")
                  .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height())
                  .arg(screen.x()).arg(screen.y()).arg(screen.width()).arg(screen.height()));
      giveUp(QStringLiteral("_ScreenCast_OtherMonitor_title"), localizedString(QStringLiteral("_ScreenCast_OtherMonitor_msg")));
      return;
    }
    grant.area = area;
  } else {
    const QList<Screen> all = screens_ ? screens_() : screens();
    const QSize fallback = all.isEmpty() ? QSize(640, 480) : all.constFirst().serverFrame.size();
    grant.area = QRect(QPoint(0, 0), stream.size.value_or(fallback));
  }
  grant.pipeWireFd = screenCast_->takePipeWireFd();
  screenCastGrant_ = grant;
  logLine(QStringLiteral("Screen casting: the desktop shares a %1 (node %2)").arg(sourceTypeName(grant.sourceType)).arg(grant.node));
  flow_->screenCastGranted();
  startRemoteRecord();
}

void AppController::closeScreenCast() {
  if (screenCastGrant_ && screenCastGrant_->pipeWireFd >= 0) ::close(screenCastGrant_->pipeWireFd);
  screenCastGrant_.reset();
  if (screenCast_) screenCast_->close();
  // Freed from the event loop: this may run inside the session's own answer.
  if (screenCast_) screenCast_.release()->deleteLater();
}

}  // namespace tvx
