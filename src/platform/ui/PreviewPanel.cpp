/*
 * Shows one item at a time, asking the data source for it whenever it is needed. Opening first
 * settles who controls the panel, because the controller's begin call is where the data source and
 * delegate get set; only then are the panel placed and the item fetched. Fetching stores the title
 * in the label and the picture in a member, and painting works from that stored picture alone.
 * Closing or a change of controller drops both pointers.
 */
#include "platform/ui/PreviewPanel.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace tvx {

namespace {
// A QPointer turns null when the widget is destroyed, so the next request builds a new panel
// instead of returning a dangling pointer.
QPointer<PreviewPanel> gShared;
constexpr int kPictureWidth = 480, kPictureHeight = 300, kTitleHeight = 28;
}  // namespace

PreviewPanel* PreviewPanel::sharedPreviewPanel() {
  if (!gShared) gShared = new PreviewPanel();
  return gShared;
}

bool PreviewPanel::sharedPreviewPanelExists() { return !gShared.isNull(); }

PreviewPanel::PreviewPanel() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("PreviewPanel"));
  setAttribute(Qt::WA_DeleteOnClose, false);
  setFocusPolicy(Qt::StrongFocus);
  resize(kPictureWidth, kPictureHeight + kTitleHeight);
  auto* layout = new QVBoxLayout(this);
  // The top margin reserves the picture area, which paintEvent draws itself, and leaves the label
  // the 28 pixels below it.
  layout->setContentsMargins(0, kPictureHeight, 0, 0);
  title_ = new QLabel(this);
  title_->setAlignment(Qt::AlignCenter);
  QPalette palette = title_->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  title_->setPalette(palette);
  layout->addWidget(title_);
}

bool PreviewPanel::makeKeyAndOrderFront(PreviewPanelController* controller, QWidget* caller) {
  if (!controller || !controller->acceptsPreviewPanelControl(this)) return false;
  // A controller that already has the panel keeps its data source and delegate and gets no second
  // begin call.
  if (controller_ != controller) {
    if (controller_) controller_->endPreviewPanelControl(this);
    controller_ = nullptr;
    dataSource_ = nullptr;
    delegate_ = nullptr;
    // Set before the begin call, so that currentController already answers the new controller
    // inside it.
    controller_ = controller;
    controller->beginPreviewPanelControl(this);
  }
  if (QWidget* window = caller ? caller->window() : nullptr) {
    // Asking for the id creates the native window; before the first show windowHandle would
    // otherwise be null and no transient parent could be set.
    winId();
    if (QWindow* handle = windowHandle()) handle->setTransientParent(window->windowHandle());
    // Centred over the caller's window, unless the item says where it is.
    QRect from = delegate_ ? delegate_->previewPanelSourceFrameOnScreenForPreviewItem(this, index_) : QRect();
    if (from.isEmpty()) from = window->frameGeometry();
    move(from.center() - QPoint(width() / 2, height() / 2));
  }
  showCurrentItem();
  show();
  raise();
  activateWindow();
  setFocus(Qt::ActiveWindowFocusReason);
  return true;
}

void PreviewPanel::closePanel() {
  hide();
  if (PreviewPanelController* controller = controller_) {
    // Cleared before the call, so a controller that closes the panel again from its end call is
    // not called twice.
    controller_ = nullptr;
    controller->endPreviewPanelControl(this);
  }
  dataSource_ = nullptr;
  delegate_ = nullptr;
}

void PreviewPanel::setCurrentPreviewItemIndex(int index) {
  // Only the lower bound is applied here; showCurrentItem applies the upper one when it knows the
  // count. A hidden panel just remembers the index.
  index_ = std::max(0, index);
  if (isVisible()) showCurrentItem();
}

void PreviewPanel::reloadData() { showCurrentItem(); }

QString PreviewPanel::shownTitle() const { return title_->text(); }

void PreviewPanel::showCurrentItem() {
  const int count = dataSource_ ? dataSource_->numberOfPreviewItemsInPreviewPanel(this) : 0;
  picture_ = QImage();
  if (count <= 0) {
    title_->clear();
    update();
    return;
  }
  // The list may have shrunk since the index was set: index 5 with three items left becomes 2.
  index_ = std::clamp(index_, 0, count - 1);
  const PreviewItem item = dataSource_->previewPanelPreviewItemAtIndex(this, index_);
  title_->setText(item.title.isEmpty() ? item.url.fileName() : item.title);
  if (item.picture) picture_ = item.picture();
  update();
}

void PreviewPanel::keyPressEvent(QKeyEvent* event) {
  if (delegate_ && delegate_->previewPanelHandleEvent(this, event)) return;
  switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Escape:
      closePanel();
      return;
    case Qt::Key_Left:
    case Qt::Key_Up:
      if (index_ > 0) setCurrentPreviewItemIndex(index_ - 1);
      return;
    case Qt::Key_Right:
    case Qt::Key_Down: {
      const int count = dataSource_ ? dataSource_->numberOfPreviewItemsInPreviewPanel(this) : 0;
      if (index_ + 1 < count) setCurrentPreviewItemIndex(index_ + 1);
      return;
    }
    default:
      QWidget::keyPressEvent(event);
  }
}

void PreviewPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(30, 30, 30, 235));
  if (picture_.isNull()) return;
  const QRectF box(8, 8, width() - 16, kPictureHeight - 16);
  // The picture is scaled up or down to fit the 464 by 284 box with its proportions kept: 1000 by
  // 500 becomes 464 by 232, centred.
  QSizeF size = picture_.deviceIndependentSize();
  size.scale(box.size(), Qt::KeepAspectRatio);
  const QRectF target(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                      size.height());
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, picture_);
}

}  // namespace tvx
