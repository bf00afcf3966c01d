#include "platform/ui/ScreenFit.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace tvx::ui {

namespace {

// A length fitted into [smallest, largest]; the largest wins where the two cross.
int fittedLength(int wanted, int smallest, int largest) { return std::max(std::min(wanted, largest), std::min(smallest, largest)); }

int fittedStart(int start, int length, int areaStart, int areaLength) {
  return std::clamp(start, areaStart, areaStart + std::max(areaLength - length, 0));
}

// Decorated windows that the window manager frames and the program may size: main windows,
// dialogs and sheets. Pop-ups, tool tips, tool windows (the pop-overs) and frameless windows
// place themselves.
bool isFittedWindow(const QWidget* w) {
  if (!w->isWindow()) return false;
  const Qt::WindowFlags flags = w->windowFlags();
  if (flags & (Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)) return false;
  const Qt::WindowType type = w->windowType();
  return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
}

// A file dialog's detail list shows its sizes, kinds and dates whole: those columns take what
// their texts need and the name column the rest of the width (the dialog's own split cuts the
// middle out of the date).
void fitFileDialogColumns(QFileDialog* dialog) {
  auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!tree || !tree->header() || tree->header()->count() < 4) return;
  QHeaderView* header = tree->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int column = 1; column < header->count(); ++column)
    header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

// How often and how long a shown window is looked at until the window manager has framed it:
// its frame's size is known only from then on (no event says when).
constexpr int kFramePollMs = 40;
constexpr int kFramePolls = 75;

class WindowFitter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || !isFittedWindow(w)) return false;
    if (auto* dialog = qobject_cast<QFileDialog*>(w)) fitFileDialogColumns(dialog);
    fitWindowToScreen(w);
    fitOnceFramed(w, kFramePolls);
    return false;
  }

 private:
  // Fitted once more as soon as the window manager's frame is known (or given up after a while:
  // without a window manager there is none).
  void fitOnceFramed(QWidget* window, int pollsLeft) {
    QPointer<QWidget> w(window);
    QTimer::singleShot(kFramePollMs, this, [this, w, pollsLeft] {
      if (!w || !w->isVisible()) return;
      if (w->windowHandle() && !w->windowHandle()->frameMargins().isNull()) {
        fitWindowToScreen(w);
        return;
      }
      if (pollsLeft > 1) fitOnceFramed(w, pollsLeft - 1);
    });
  }
};

}  // namespace

QRect fittedFrame(const QRect& frame, const QSize& minimum, const QMargins& decorations, const QRect& available) {
  if (!available.isValid()) return frame;
  const QSize minimumFrame = minimum.grownBy(decorations);
  const int w = fittedLength(frame.width(), minimumFrame.width(), available.width());
  const int h = fittedLength(frame.height(), minimumFrame.height(), available.height());
  return QRect(fittedStart(frame.x(), w, available.x(), available.width()),
               fittedStart(frame.y(), h, available.y(), available.height()), w, h);
}

QScreen* screenOfWindow(const QWidget* window) {
  if (!window) return QGuiApplication::primaryScreen();
  const QWidget* parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
  if (parent && parent->isVisible() && parent->screen()) return parent->screen();
  if (QScreen* own = window->screen()) return own;
  return QGuiApplication::primaryScreen();
}

QMargins frameMargins(const QWidget* window) {
  if (window && window->windowHandle()) {
    const QMargins own = window->windowHandle()->frameMargins();
    if (!own.isNull()) return own;
  }
  // Another framed window of the program has the frame this one will get.
  for (const QWidget* other : QApplication::topLevelWidgets()) {
    if (other == window || !other->isVisible() || !isFittedWindow(other) || !other->windowHandle()) continue;
    const QMargins m = other->windowHandle()->frameMargins();
    if (!m.isNull()) return m;
  }
  return {};
}

void fitWindowToScreen(QWidget* window, QSize preferred) {
  if (!window || !window->isWindow()) return;
  QScreen* screen = screenOfWindow(window);
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  const QMargins m = frameMargins(window);
  if (window->layout()) window->layout()->activate();
  const QSize contents = preferred.isValid() ? preferred : window->size();
  const QSize minimum = window->minimumSize();
  // Framed, the window's frame stands where it is; before it is shown, where it would be shown.
  const QRect frame(window->pos(), contents.grownBy(m));
  const QRect fitted = fittedFrame(frame, minimum, m, available);
  const QSize room = fitted.size().shrunkBy(m);
  if (minimum.width() > room.width() || minimum.height() > room.height())
    window->setMinimumSize(minimum.boundedTo(room));
  if (window->size() != room) window->resize(room);
  // An unplaced window is left to the window manager, which puts it on the free area; a placed
  // one (moved by the program, or framed by the window manager) is moved inside.
  const bool framed = window->windowHandle() && !window->windowHandle()->frameMargins().isNull();
  const bool placed = window->testAttribute(Qt::WA_Moved) || framed;
  if (placed && window->pos() != fitted.topLeft()) window->move(fitted.topLeft());
}

void keepWindowsOnScreen() {
  static QPointer<WindowFitter> fitter;
  if (fitter || !qApp) return;
  fitter = new WindowFitter(qApp);
  qApp->installEventFilter(fitter);
}

}  // namespace tvx::ui
