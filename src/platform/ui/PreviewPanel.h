#pragma once
// The preview panel: one shared frameless tool window, transient for the window of whoever
// controls it, that shows a picture and the name of one item of its data source at a time.
// The arrow keys step through the items; Space or Escape close the panel. Its delegate sees
// every key first and may keep it.
//
// A controller (the view that shows the items) asks for the panel with makeKeyAndOrderFront;
// the panel then calls the controller's beginPreviewPanelControl, in which the controller sets
// itself as data source and delegate, and endPreviewPanelControl when the panel closes or
// another controller takes it over.

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

class QLabel;

namespace tvx {

class PreviewPanel;

struct PreviewItem {
  QUrl url;
  QString title;
  // The picture shown; made when the item is shown (null: the title alone).
  std::function<QImage()> picture;
};

class PreviewPanelDataSource {
 public:
  virtual ~PreviewPanelDataSource() = default;
  virtual int numberOfPreviewItemsInPreviewPanel(PreviewPanel* panel) = 0;
  virtual PreviewItem previewPanelPreviewItemAtIndex(PreviewPanel* panel, int index) = 0;
};

class PreviewPanelDelegate {
 public:
  virtual ~PreviewPanelDelegate() = default;
  // True keeps the key from the panel.
  virtual bool previewPanelHandleEvent(PreviewPanel*, QKeyEvent*) { return false; }
  // Where the item sits on screen (global coordinates), the panel opens from there; an empty
  // rectangle: nowhere in particular.
  virtual QRect previewPanelSourceFrameOnScreenForPreviewItem(PreviewPanel*, int) { return {}; }
};

class PreviewPanelController {
 public:
  virtual ~PreviewPanelController() = default;
  virtual bool acceptsPreviewPanelControl(PreviewPanel* panel) = 0;
  virtual void beginPreviewPanelControl(PreviewPanel* panel) = 0;
  virtual void endPreviewPanelControl(PreviewPanel* panel) = 0;
};

class PreviewPanel : public QWidget {
  Q_OBJECT
 public:
  static PreviewPanel* sharedPreviewPanel();
  static bool sharedPreviewPanelExists();

  // Shows the panel for the controller, transient for `caller`'s window and given the keyboard;
  // false when the controller does not accept control.
  bool makeKeyAndOrderFront(PreviewPanelController* controller, QWidget* caller);
  // Hides the panel and ends the controller's control.
  void closePanel();
  bool isOpen() const { return isVisible(); }
  PreviewPanelController* currentController() const { return controller_; }

  void setDataSource(PreviewPanelDataSource* dataSource) { dataSource_ = dataSource; }
  void setDelegate(PreviewPanelDelegate* delegate) { delegate_ = delegate; }
  PreviewPanelDataSource* dataSource() const { return dataSource_; }
  PreviewPanelDelegate* delegate() const { return delegate_; }
  int currentPreviewItemIndex() const { return index_; }
  void setCurrentPreviewItemIndex(int index);
  // Shows the current item afresh (the data source changed).
  void reloadData();
  QString shownTitle() const;
  QImage shownPicture() const { return picture_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  PreviewPanel();
  void showCurrentItem();

  PreviewPanelController* controller_ = nullptr;
  PreviewPanelDataSource* dataSource_ = nullptr;
  PreviewPanelDelegate* delegate_ = nullptr;
  int index_ = 0;
  QImage picture_;
  QLabel* title_ = nullptr;
};

}  // namespace tvx
