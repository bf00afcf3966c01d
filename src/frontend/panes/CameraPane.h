#pragma once
// The camera pane ("iSight"): which camera a recording places over the screen, whether it
// does, and a live preview of the camera picture over the desktop picture at the chosen size,
// corner, mirroring and opacity. Dragging in the preview chooses the corner; plugging and
// unplugging cameras (video nodes appearing in and leaving /dev) update the list.

#include <QCheckBox>
#include <QComboBox>
#include <QFileSystemWatcher>
#include <QImage>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "frontend/TavoluxBasePaneController.h"
#include "platform/camera/CameraCapture.h"
#include "platform/camera/CameraDevices.h"
#include "platform/graphics/Image.h"
#include "platform/ui/PaintedView.h"

namespace tvx {

class FrameBufferPool;

// The cameras the pane lists; tests may replace it (nullptr: cameraDevices()).
using CameraListSource = std::function<QList<CameraDevice>()>;
void setCameraPaneDeviceSource(CameraListSource source);
// The desktop picture: org.gnome.desktop.background's picture-uri through `gsettings` found
// on `path` (empty: PATH) when it names a readable picture; else empty.
QString desktopPicturePath(const QString& path = {});

class CameraPreviewView : public PaintedView, public CameraFrameSink {
  Q_OBJECT
 public:
  enum Mode { CameraMode = 0, NoCameraMode = 1, BlockedCameraMode = 2 };
  explicit CameraPreviewView(QWidget* parent = nullptr);
  ~CameraPreviewView() override;

  // Previews the camera (nothing: stops); NO when it cannot be opened or started.
  bool setCamera(const std::optional<CameraDevice>& device);
  void stopPreview() { setCamera(std::nullopt); }
  void setNoCameraMode();
  void setCameraMode();
  void setBlockedCameraMode();
  int mode() const { return mode_; }
  const QImage& cameraContent() const { return cameraContent_; }
  const QImage& backgroundImage() const { return backgroundImage_; }
  bool isPreviewing() const { return session_ != nullptr; }
  // A frame as the capture delivers it (main thread).
  void showFrame(const QImage& frame);

  FrameBufferRef bufferForCameraFrame() override;
  void cameraFrameDelivered(const FrameBufferRef& buffer) override;

 protected:
  void drawRect(GraphicsContext& ctx, const Rect& dirty) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void calculatePosition(QPointF widgetPoint);
  int mode_ = CameraMode;
  QImage backgroundImage_, noCameraImage_, cameraContent_;
  Image scaledBackground_;  // the background's crop at the view's size
  QSize scaledBackgroundSize_;
  bool startMoving_ = false;
  std::unique_ptr<CameraCaptureSession> session_;
  std::shared_ptr<FrameBufferPool> pool_;
};

class CameraPane : public TavoluxBasePaneController {
  Q_OBJECT
 public:
  explicit CameraPane(QObject* parent = nullptr) : TavoluxBasePaneController(parent) {}
  ~CameraPane() override;
  QString nibName() const override { return QStringLiteral("iSight"); }
  void paneWillClose() override;

  bool doCameraSearch();
  void cameraListSelectionChanged(int index);
  void useCameraClicked();
  void cameraConnected(const CameraDevice& device);
  void cameraDisconnected(const CameraDevice& device);
  // Compares the camera list with the last one and reports the cameras that came and went.
  void devicesFolderChanged();

  CameraPreviewView* preview() const { return preview_; }
  QComboBox* cameraList() const { return cameraList_; }
  QCheckBox* enableCamera() const { return enableCamera_; }
  const QList<CameraDevice>& availableCameras() const { return availableCameras_; }
  const std::optional<CameraDevice>& selectedCaptureDevice() const { return selected_; }

 protected:
  void nibDidLoad() override;

 private:
  void storeSelected();
  QPointer<CameraPreviewView> preview_;
  QPointer<QComboBox> cameraList_;
  QPointer<QCheckBox> enableCamera_;
  QList<CameraDevice> availableCameras_;
  QList<CameraDevice> lastSeen_;
  std::optional<CameraDevice> selected_;
  QFileSystemWatcher watcher_;
};

void registerCameraPaneBuilder();

}  // namespace tvx
