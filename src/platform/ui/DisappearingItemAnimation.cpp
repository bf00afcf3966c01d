/*
 * Shows a frameless picture window centred on a screen point and fades it out. The window owns its
 * animation, and the animation's end closes the window, which deletes it. A caller that keeps the
 * returned pointer must expect it to dangle after the fade.
 */
#include "platform/ui/DisappearingItemAnimation.h"

#include <QLabel>
#include <QPixmap>
#include <QPropertyAnimation>

#include "platform/foundation/Strings.h"

namespace tvx::ui {

namespace {
constexpr int kFadeMs = 350;
}

QWidget* showDisappearingItemAnimation(QPoint globalCentre) {
  // Loaded on the first call and kept for later ones.
  static const QPixmap picture(resourcePath(QStringLiteral("images/poof.png")));
  auto* puff = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  puff->setObjectName(QStringLiteral("disappearingItemAnimation"));
  puff->setAttribute(Qt::WA_TranslucentBackground);
  puff->setAttribute(Qt::WA_ShowWithoutActivating);
  puff->setAttribute(Qt::WA_TransparentForMouseEvents);
  puff->setAttribute(Qt::WA_DeleteOnClose);
  puff->setPixmap(picture);
  // Without a compositing manager the translucent background is black: the cloud's outline
  // shapes the window instead.
  if (!picture.isNull()) puff->setMask(picture.mask());
  // A picture that fails to load still gives a window, 32 by 32: centred on (100, 100) its corner
  // is at (84, 84).
  const QSize size = picture.isNull() ? QSize(32, 32) : picture.size();
  puff->setGeometry(QRect(globalCentre - QPoint(size.width() / 2, size.height() / 2), size));
  puff->show();
  auto* fade = new QPropertyAnimation(puff, "windowOpacity", puff);
  fade->setDuration(kFadeMs);
  fade->setStartValue(1.0);
  fade->setEndValue(0.0);
  QObject::connect(fade, &QPropertyAnimation::finished, puff, &QWidget::close);
  fade->start(QAbstractAnimation::DeleteWhenStopped);
  return puff;
}

}  // namespace tvx::ui
