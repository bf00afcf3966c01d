#pragma once
// The base of every pop-over inspector: a subclass names its "nib" (a registered builder of its
// root view), the window builds it as its content, keeps itself on the screen under its origin
// point (shifting its pointer, or pushing the editor window aside and back at closing) and
// announces its closing with "TavoluxInspectorClosedNotificationName" (userInfo "inspector":
// the closing pop-over as a QObject*; the pop-over is no model object, so the notification's
// object stays null). It also emits closed().
//
// Undo and Redo inside a pop-over act on its document's undo manager; Escape closes it. A
// pop-over closes when its editor window closes or hides (it would otherwise keep pointing into
// a closed document).
//
// Openers that do not include a pop-over's class make it by its class name: each class
// registers a builder that makes and initialises one for a subject (a model object wrapped with
// toVariant, or a value), see createWindowNamed.

#include <QHash>
#include <QPointer>
#include <functional>

#include "platform/foundation/Object.h"
#include "platform/ui/PXSemiTransparentWindow.h"

namespace tvx {

class CompositionDocument;

extern const QString kTavoluxInspectorClosedNotificationName;

class PXInspectorWindow : public PXSemiTransparentWindow {
  Q_OBJECT
 public:
  // A nib: builds the root view (theContentView) for its owner; nullptr when it cannot.
  using Nib = std::function<QWidget*(PXInspectorWindow& owner)>;
  static void registerNib(const QString& name, Nib nib);
  // Makes and initialises a pop-over at a y-up screen point for a subject; nullptr when it
  // cannot (the builder deletes what it made then).
  using WindowBuilder =
      std::function<PXInspectorWindow*(QWidget* mainWindow, Point origin, int direction, const QVariant& subject)>;
  static void registerWindowClass(const QString& className, WindowBuilder builder);
  static bool hasWindowClass(const QString& className);
  // The pop-over of that class, not yet shown (the caller adds it with addAsChildToWindow);
  // null, with a log line, for a class nobody registered or a subject it does not take.
  static QPointer<PXInspectorWindow> createWindowNamed(const QString& className, QWidget* mainWindow, Point origin,
                                                       int direction, const QVariant& subject);

  explicit PXInspectorWindow(QWidget* mainWindow = nullptr);
  ~PXInspectorWindow() override;

  // Builds the window at a y-up screen point; false when there is no nib of nibName() or it
  // could not be built (the caller deletes the window then).
  virtual bool initWithOriginPoint(Point origin, int direction);
  bool initWithOriginPoint(Point origin, bool fromRight) { return initWithOriginPoint(origin, fromRight ? 3 : 4); }
  bool initWithOriginPoint(Point origin, int direction, CompositionDocument* document);

  // Makes, initialises and answers a pop-over of class T; null when it could not be built.
  template <class T, class... Args>
  static QPointer<T> create(QWidget* mainWindow, Point origin, int direction, Args&&... args) {
    auto* w = new T(mainWindow);
    if (!w->initWithOriginPoint(origin, direction, std::forward<Args>(args)...)) {
      delete w;
      return nullptr;
    }
    return w;
  }

  virtual QString nibName() const;
  virtual void nibDidLoad() {}
  virtual void makeSureWindowIsUnclipped();
  void closeCurrentInspector(QObject* sender) override;
  void resizeToHeight(float height, bool animated = true);
  void moveWindowBy(Point offset);
  float initialHeight() const { return initialViewSize_.height; }
  void invalidateMoveBack() { moveBack_.invalidate(); }
  float toMoveBack() const { return moveBack_.toMoveBack(); }

  QWidget* theContentView() const { return theContentView_; }
  CompositionDocument* document() const { return document_; }
  QWidget* mainWindow() const { return mainWindow_; }
  PXInspectorWindowContentView* inspectorContentView() const;

 signals:
  void closed();

 protected:
  PXSemiTransparentWindowContentView* makeContentView(int direction) override;
  bool isOwnParentMove(QPoint newPosition) override;
  void parentResized() override { moveBack_.mainWindowResized(); }
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;
  // Moves the editor window horizontally by dx (animated), as the pop-over's own move.
  void moveMainWindowBy(float dx);

  QWidget* theContentView_ = nullptr;
  Size initialViewSize_;

 private:
  QPointer<QWidget> mainWindow_;
  CompositionDocument* document_ = nullptr;  // kept, not owned
  popover::MoveBackTracker moveBack_;
  bool closing_ = false;
};

}  // namespace tvx
