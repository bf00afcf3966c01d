#pragma once
// The base of the main window's panes: the pane makes its view (what its nib held), then
// nibDidLoad and installObservers run once; removeObservers runs once when the pane is
// released, paneWillClose before the main window switches away from the pane. The Services
// and preview hooks answer NO unless a pane says otherwise.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QMimeData;

namespace tvx {

class TavoluxBasePaneController : public QObject {
  Q_OBJECT
 public:
  explicit TavoluxBasePaneController(QObject* parent = nullptr) : QObject(parent) {}
  ~TavoluxBasePaneController() override;

  // Makes the view and runs nibDidLoad and installObservers (once).
  void loadPane();
  // Runs removeObservers once; the owner calls it before releasing the pane.
  void releasePane();
  virtual QString nibName() const;
  QWidget* view() const { return view_; }
  virtual void paneWillClose() {}

  virtual bool isValidRequestForSendType(const QString& sendType, const QString& returnType);
  virtual bool writeSelectionToPasteboard(QMimeData* pasteboard, const QStringList& types);

 protected:
  // The pane's view with its controls (the nib's contents).
  virtual QWidget* loadView() = 0;
  virtual void nibDidLoad() {}
  virtual void installObservers() {}
  virtual void removeObservers() {}

 private:
  QPointer<QWidget> view_;
  bool loaded_ = false;
  bool released_ = false;
};

}  // namespace tvx
