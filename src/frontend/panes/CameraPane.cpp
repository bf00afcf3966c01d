/*
 * Shows a live camera picture over the desktop picture and keeps the chosen camera, the camera
 * list and the stored settings in step. The capture session asks the preview for a buffer and
 * hands back filled ones; each becomes an image, is queued to the view's thread, kept as the
 * latest picture and painted at the next redraw. The pane owns the selection: loading, the check
 * box, the list and changes in /dev mostly go through one search that rebuilds the list and picks
 * a camera. Preview and pane share the user defaults, where the switch, the camera's ID and the
 * picture's placement are kept.
 */
#include "frontend/panes/CameraPane.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QUrl>
#include <QVBoxLayout>

#include "frontend/panes/PaneControls.h"
#include "frontend/panes/core/CameraRules.h"
#include "frontend/panes/core/VideoRules.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Shadow.h"
#include "platform/movie/FrameBuffer.h"
#include "platform/foundation/HandOff.h"

namespace tvx {

namespace {
// The on/off switch. drawRect paints the camera picture only while it is set, and doCameraSearch
// stops a preview only then.
const QString kCapture = QStringLiteral("iSightCapture");
// Holds the uniqueID of the selected camera; storeSelected removes the key when no camera is
// selected.
const QString kDeviceID = QStringLiteral("captureDeviceUniqueID");

// The static starts empty, and while it is empty currentCameras falls back to cameraDevices().
CameraListSource& deviceSource() {
  static CameraListSource source;
  return source;
}
QList<CameraDevice> currentCameras() { return deviceSource() ? deviceSource()() : cameraDevices(); }

QImage bundleImage(const char* name) {
  return QImage(resourcePath(QStringLiteral("images/%1.png").arg(QString::fromLatin1(name))));
}

Rect toRect(const QRectF& r) { return Rect::fromQt(r); }
}  // namespace

// A new source takes effect at the next reading of the cameras; the list of an open pane is not
// rebuilt here.
void setCameraPaneDeviceSource(CameraListSource source) { deviceSource() = std::move(source); }

// Blocks the caller while the program runs, about two and a half seconds at worst. A missing
// program, a failure or an unreadable picture gives an empty string.
QString desktopPicturePath(const QString& path) {
  const QString program = panes::findProgramOnPath(QStringLiteral("gsettings"), path);
  if (program.isEmpty()) return {};
  QProcess p;
  p.start(program, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.background"), QStringLiteral("picture-uri")});
  // Covers a program that did not start, hung, crashed or reported an error. The kill and the
  // short second wait end a hung one before p is destroyed.
  if (!p.waitForFinished(2000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    p.kill();
    p.waitForFinished(500);
    return {};
  }
  // The answer is a quoted string: 'file:///…'.
  QString value = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  // The length check keeps a lone quote, which both starts and ends the string, from passing as a
  // quoted value.
  if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
    value = value.mid(1, value.size() - 2);
  const QUrl url(value);
  const QString file = url.isLocalFile() ? url.toLocalFile() : QString();
  return !file.isEmpty() && QFileInfo(file).isReadable() ? file : QString();
}

// ---- the preview ------------------------------------------------------------------------------------

CameraPreviewView::CameraPreviewView(QWidget* parent) : PaintedView(parent) {
  // The bundled picture stands in both when there is no desktop picture and when the file was
  // found but QImage could not load it.
  const QString desktop = desktopPicturePath();
  if (!desktop.isEmpty()) backgroundImage_ = QImage(desktop);
  if (backgroundImage_.isNull()) backgroundImage_ = bundleImage("Aurora");
  noCameraImage_ = bundleImage("no_camera");
  // The picture's settings show at once.
  QPointer<CameraPreviewView> self(this);
  // The view itself is the key under which the handler is registered, so the destructor can remove
  // it. The prefix test takes in size, position, mirroring and the switch; cameraTransparency has
  // another prefix and is named on its own.
  paneUserDefaults().addChangeHandler(this, [self](const QString& key, bool prior) {
    if (!prior && self && (key.startsWith(QStringLiteral("iSight")) || key == QStringLiteral("cameraTransparency")))
      self->update();
  });
}

// The session holds this view as its sink, so it is stopped here, while the members that the frame
// callbacks use still exist.
CameraPreviewView::~CameraPreviewView() {
  paneUserDefaults().removeChangeHandlers(this);
  stopPreview();
}

// The running session ends first in every case, so a camera that fails to open leaves no preview
// and an empty picture rather than the previous camera's last one. On success the old picture
// stays until the new camera's first frame. Passing no camera counts as success.
bool CameraPreviewView::setCamera(const std::optional<CameraDevice>& device) {
  if (session_) {
    session_->stopRunning();
    session_.reset();
  }
  if (!device) {
    cameraContent_ = QImage();
    update();
    return true;
  }
  auto session = std::make_unique<CameraCaptureSession>();
  if (session->open(*device)) {
    // The pool is made once, with the first camera that opens, and is kept for later ones. It has
    // to exist before the session starts, because bufferForCameraFrame takes its buffers from it.
    if (!pool_) pool_ = FrameBufferPool::create(320, 240, 2);
    session->setSink(this);
    if (session->startRunning()) {
      // The session is kept only once it runs, so isPreviewing() is false after a failed start;
      // the local pointer then destroys the session on return.
      session_ = std::move(session);
      return true;
    }
  }
  cameraContent_ = QImage();
  update();
  return false;
}

// Without a pool there is no buffer to give, and the session gets a null one.
FrameBufferRef CameraPreviewView::bufferForCameraFrame() { return pool_ ? pool_->take() : nullptr; }

void CameraPreviewView::cameraFrameDelivered(const FrameBufferRef& buffer) {
  if (!buffer || buffer->width() == 0 || buffer->height() == 0) return;
  const QImage frame = buffer->toImage();
  // Queued, so showFrame runs from the event loop of the view's thread whichever thread delivered
  // the frame. With the view as context, Qt drops calls still waiting when the view is destroyed.
  QMetaObject::invokeMethod(this, handedOff([this, frame] { showFrame(frame); }), Qt::QueuedConnection);
}

void CameraPreviewView::showFrame(const QImage& frame) {
  // A frame queued before stopPreview can arrive after it; without the session check it would
  // bring back the picture that setCamera has just cleared.
  if (frame.isNull() || !session_) return;
  cameraContent_ = frame;
  update();
}

// The mode only chooses what drawRect paints. Neither this nor the other two setters touches the
// session or the last frame.
void CameraPreviewView::setNoCameraMode() {
  mode_ = NoCameraMode;
  update();
}
void CameraPreviewView::setCameraMode() {
  mode_ = CameraMode;
  update();
}
void CameraPreviewView::setBlockedCameraMode() {
  mode_ = BlockedCameraMode;
  update();
}

// Paints either the no-camera notice or, in camera mode, the desktop picture with the camera
// picture on top. With the switch off or no frame yet, the desktop picture stands alone.
void CameraPreviewView::drawRect(GraphicsContext& ctx, const Rect&) {
  const Rect b = bounds();
  const QSizeF size(b.width(), b.height());
  if (mode_ == NoCameraMode || mode_ == BlockedCameraMode) {
    // A dark backdrop: the picture is drawn atop what is there, and the text is white.
    ctx.setFillColor(Color::deviceWhite(0.2f, 1));
    ctx.fillRect(b);
    ctx.drawImage(Image::fromQImage(noCameraImage_), toRect(panes::noCameraPictureRect(size)), Rect(),
                  CompositingOperation::SourceAtop, 1);
    const QString text = localizedString(QStringLiteral("_CameraController_NoCamera"));
    QFont font = systemFontOfSize(12);
    font.setBold(true);
    // Only the width of the measured box is used, to centre the text: in a view 400 wide, a text
    // 180 wide starts at 110.
    const QRectF measured =
        QFontMetricsF(font).boundingRect(QRectF(0, 0, 300, size.height()), Qt::TextWordWrap, text);
    // The shadow is part of the graphics state, so the save and restore confine it to the text.
    ctx.saveGraphicsState();
    Shadow{Size(-2, 2), 0, Color::deviceWhite(0, 0.25f)}.set();
    ctx.drawText(text, font, Color::whiteColor(), Point(float((size.width() - measured.width()) / 2), 32));
    ctx.restoreGraphicsState();
    return;
  }
  if (mode_ != CameraMode) return;
  // The desktop picture, cropped to the view's shape.
  // It is scaled once per view size, not for every camera frame.
  if (!backgroundImage_.isNull()) {
    // Measured in device pixels, so a change of screen scale renews the cached picture as well as
    // a resize does. A 400 x 300 view at a ratio of 2 caches 800 x 600 pixels, given a drawing
    // size of 400 x 300.
    const QSize pixels = (size * devicePixelRatioF()).toSize();
    if (scaledBackgroundSize_ != pixels) {
      const QRect crop = panes::centredCropWithAspectOf(backgroundImage_.size(), size).toRect();
      scaledBackground_ = Image::fromQImage(
          backgroundImage_.copy(crop).scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), Size(b.width(), b.height()));
      scaledBackgroundSize_ = pixels;
    }
    ctx.drawImage(scaledBackground_, b, Rect(), CompositingOperation::Copy, 1);
  }
  UserDefaults& d = paneUserDefaults();
  if (!d.boolForKey(kCapture) || cameraContent_.isNull()) return;
  const QRectF box = panes::cameraPictureBox(size, cameraContent_.size(), d.integerForKey(QStringLiteral("iSightSize")),
                                             d.integerForKey(QStringLiteral("iSightPositionX")),
                                             d.integerForKey(QStringLiteral("iSightPositionY")));
  // Mirroring flips the picture inside its box; the box stays where it is.
  const bool flipH = d.boolForKey(QStringLiteral("iSightFlipHorz")), flipV = d.boolForKey(QStringLiteral("iSightFlipVert"));
  // The origin moves to the far edge of a mirrored axis before the scale turns that axis round. A
  // box at x 280, 120 wide and flipped, has its origin at 400; drawing from 0 to 120 then runs
  // from 400 back to 280, the same box.
  ctx.saveGraphicsState();
  ctx.translate(box.x() + (flipH ? box.width() : 0), box.y() + (flipV ? box.height() : 0));
  ctx.scale(flipH ? -1 : 1, flipV ? -1 : 1);
  // cameraTransparency works as opacity, as its label in the pane says: 1 draws the picture solid.
  ctx.drawImage(Image::fromQImage(cameraContent_), Rect(0, 0, float(box.width()), float(box.height())), Rect(),
                CompositingOperation::SourceOver, float(d.doubleForKey(QStringLiteral("cameraTransparency"))));
  ctx.restoreGraphicsState();
}

// The rule may leave either axis without a value, and that axis then keeps its stored position.
// The point is turned to the upward y axis first, as drawRect's coordinates are.
void CameraPreviewView::calculatePosition(QPointF widgetPoint) {
  const Point p = toYUp(widgetPoint);
  const panes::CameraPositionChoice c = panes::cameraPositionForPoint(QPointF(p.x, p.y), QSizeF(width(), height()));
  UserDefaults& d = paneUserDefaults();
  if (c.x) d.setInteger(*c.x, QStringLiteral("iSightPositionX"));
  if (c.y) d.setInteger(*c.y, QStringLiteral("iSightPositionY"));
  update();
}

void CameraPreviewView::mousePressEvent(QMouseEvent* event) {
  // A press alone already chooses a position; moves go on choosing until the release clears the
  // flag.
  startMoving_ = true;
  calculatePosition(event->position());
}
void CameraPreviewView::mouseMoveEvent(QMouseEvent* event) {
  if (startMoving_) calculatePosition(event->position());
}
void CameraPreviewView::mouseReleaseEvent(QMouseEvent*) { startMoving_ = false; }

// ---- the pane ---------------------------------------------------------------------------------------

CameraPane::~CameraPane() {
  // Disconnects the watcher first, so no change in /dev can start a search during the teardown.
  // The preview is checked because its widget may already have been deleted.
  paneWillClose();
  if (preview_) preview_->stopPreview();
}

// The stored camera is restored before the search, because doCameraSearch keeps an existing
// selection that is still listed and otherwise takes the first camera.
void CameraPane::nibDidLoad() {
  preview_ = nib().outlet<CameraPreviewView>(QStringLiteral("preview"));
  cameraList_ = nib().outlet<QComboBox>(QStringLiteral("cameraList"));
  enableCamera_ = nib().outlet<QCheckBox>(QStringLiteral("enableCamera"));
  UserDefaults& d = paneUserDefaults();
  // 1. The stored camera, when it is still there.
  const QString stored = d.stringForKey(kDeviceID);
  for (const CameraDevice& c : currentCameras())
    if (!stored.isEmpty() && c.uniqueID == stored) selected_ = c;
  // 2-3.
  if (doCameraSearch()) {
    // Needed for a camera that was stored and found again: the search starts a preview itself only
    // when the selection changed.
    if (d.boolForKey(kCapture) && preview_) preview_->setCamera(selected_);
  } else {
    // Without a usable camera the switch is turned off in the defaults too, not only in the check
    // box.
    d.setBool(false, kCapture);
    if (enableCamera_) {
      enableCamera_->setChecked(false);
      enableCamera_->setEnabled(false);
    }
    if (preview_) preview_->setNoCameraMode();
  }
  // activated and clicked report the user's actions only, so refilling the list or unticking the
  // box in code does not come back through these handlers.
  if (cameraList_)
    connect(cameraList_, &QComboBox::activated, this, &CameraPane::cameraListSelectionChanged);
  if (enableCamera_) connect(enableCamera_, &QCheckBox::clicked, this, &CameraPane::useCameraClicked);
  // 4. Plugging and unplugging: video nodes come and go in /dev.
  lastSeen_ = currentCameras();
  // The folder signal comes for any entry added to or removed from /dev, camera or not;
  // devicesFolderChanged compares with lastSeen_ to find out whether cameras changed.
  watcher_.addPath(QStringLiteral("/dev"));
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &CameraPane::devicesFolderChanged);
  TavoluxBasePaneController::nibDidLoad();
}

void CameraPane::paneWillClose() {
  disconnect(&watcher_, nullptr, this, nullptr);
  TavoluxBasePaneController::paneWillClose();
}

void CameraPane::storeSelected() {
  if (selected_)
    paneUserDefaults().setString(selected_->uniqueID, kDeviceID);
  else
    paneUserDefaults().removeObjectForKey(kDeviceID);
}

// Rebuilds the list from the cameras not in use, keeps the selection if it is still there, else
// takes the first one, and returns whether a camera is selected. With the switch on, the preview
// is stopped first and restarted here only for a changed selection; with the same camera it is
// stopped on return, and starting it is up to the caller.
bool CameraPane::doCameraSearch() {
  UserDefaults& d = paneUserDefaults();
  bool wasRunning = false;
  if (d.boolForKey(kCapture) && preview_) {
    preview_->stopPreview();
    wasRunning = true;
  }
  const QString remembered = selected_ ? selected_->uniqueID : QString();
  availableCameras_.clear();
  if (cameraList_) cameraList_->clear();
  for (const CameraDevice& c : currentCameras()) {
    if (c.isInUse) continue;
    // Both lists grow together, so a row of the combo box is also the index into
    // availableCameras_, which cameraListSelectionChanged relies on.
    availableCameras_.append(c);
    if (cameraList_)
      cameraList_->addItem(c.localizedDisplayName.isEmpty() ? localizedString(QStringLiteral("Unnamed camera"))
                                                            : c.localizedDisplayName);
  }
  int index = -1;
  if (selected_) {
    for (int i = 0; i < availableCameras_.size(); ++i)
      if (availableCameras_[i].uniqueID == selected_->uniqueID) index = i;
    if (index < 0) selected_.reset();
  }
  if (!selected_ && !availableCameras_.isEmpty()) {
    selected_ = availableCameras_.first();
    index = 0;
  }
  // An index of -1 leaves the combo box without a current item.
  if (cameraList_) cameraList_->setCurrentIndex(index);
  // If camera A was selected and only B is left, remembered is A's ID, so B is started and stored.
  // With nothing selected before, remembered is empty and the first camera found counts as a
  // change.
  if (wasRunning && selected_ && selected_->uniqueID != remembered && preview_) {
    preview_->setCamera(selected_);
    storeSelected();
  }
  if (enableCamera_) enableCamera_->setEnabled(selected_.has_value());
  return selected_.has_value();
}

void CameraPane::cameraListSelectionChanged(int index) {
  if (index < 0 || index >= availableCameras_.size()) return;
  selected_ = availableCameras_[index];
  // A camera that cannot be opened is not kept as the selection, and storeSelected then removes
  // the stored ID.
  if (preview_ && !preview_->setCamera(selected_)) selected_.reset();
  storeSelected();
}

// Reads the switch from the defaults, not from the box, so the box's tie to its key must have
// stored the new state by now. Switching off keeps the selection and the stored ID, so switching
// on again returns to the same camera if it is still available.
void CameraPane::useCameraClicked() {
  UserDefaults& d = paneUserDefaults();
  if (!d.boolForKey(kCapture)) {
    if (preview_) preview_->stopPreview();
    return;
  }
  if (doCameraSearch()) {
    if (preview_) preview_->setCamera(selected_);
  } else {
    selected_.reset();
  }
  storeSelected();
}

// A newly plugged camera becomes the selection at once. If it is in use, the search does not list
// it and falls back to the first camera. With the switch off the stored ID stays as it was.
void CameraPane::cameraConnected(const CameraDevice& device) {
  selected_ = device;
  doCameraSearch();
  if (paneUserDefaults().boolForKey(kCapture) && preview_) {
    preview_->setCamera(selected_);
    storeSelected();
  }
}

void CameraPane::cameraDisconnected(const CameraDevice& device) {
  if (selected_ && selected_->uniqueID == device.uniqueID) {
    if (preview_) preview_->stopPreview();
    // Cleared before the search, so the search picks a replacement and, with the switch on, starts
    // it.
    selected_.reset();
  }
  doCameraSearch();
  storeSelected();
}

// Cameras are matched by uniqueID alone, so a change of name or use reports nothing. When A is
// swapped for B within one signal, A is reported as gone first and B is then connected and
// selected.
void CameraPane::devicesFolderChanged() {
  const QList<CameraDevice> now = currentCameras();
  auto has = [](const QList<CameraDevice>& list, const CameraDevice& c) {
    return std::any_of(list.begin(), list.end(), [&c](const CameraDevice& o) { return o.uniqueID == c.uniqueID; });
  };
  const QList<CameraDevice> before = lastSeen_;
  // Updated before the handlers run, so each difference is reported once.
  lastSeen_ = now;
  for (const CameraDevice& c : before)
    if (!has(now, c)) cameraDisconnected(c);
  for (const CameraDevice& c : now)
    if (!has(before, c)) cameraConnected(c);
}

// The registered name must equal the pane's nibName(), and the outlet names must match those
// nibDidLoad looks up; a missing outlet gives a null pointer there, which the pane checks for.
void registerCameraPaneBuilder() {
  ui::registerViewBuilder(QStringLiteral("iSight"), [](Object*) {
    ui::NibContents nib;
    auto* view = new QWidget;
    view->resize(560, 400);
    auto* column = new QVBoxLayout(view);
    auto* form = new QFormLayout;
    column->addLayout(form);
    auto text = [](const char* key) { return localizedString(QString::fromLatin1(key)); };
    QCheckBox* enable = tiedCheckBox(view, QStringLiteral("iSightCapture"), text("CameraPane_RecordCamera"));
    auto* list = new QComboBox(view);
    auto* size = new QComboBox(view);
    // The data values 0, 1 and 2 are the integers meant for iSightSize, which drawRect passes to
    // cameraPictureBox.
    size->addItem(text("CameraPane_SizeSmall"), QVariant::fromValue<qint64>(0));
    size->addItem(text("CameraPane_SizeMedium"), QVariant::fromValue<qint64>(1));
    size->addItem(text("CameraPane_SizeLarge"), QVariant::fromValue<qint64>(2));
    tieComboBoxToIntegerKey(size, QStringLiteral("iSightSize"));
    QDoubleSpinBox* opacity = tiedDoubleSpinBox(view, QStringLiteral("cameraTransparency"), 0, 1, 0.05);
    // 400 x 300 where the pane has room, less (down to half) where it has not: the pane fits
    // the main window's pane container.
    auto* preview = new CameraPreviewView(view);
    preview->setMinimumSize(200, 150);
    preview->setMaximumSize(400, 300);
    preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    form->addRow(enable);
    form->addRow(text("CameraPane_Camera"), list);
    form->addRow(text("CameraPane_Size"), size);
    form->addRow(text("CameraPane_Opacity"), opacity);
    auto* mirrors = new QHBoxLayout;
    mirrors->addWidget(tiedCheckBox(view, QStringLiteral("iSightFlipHorz"), text("CameraPane_MirrorHorizontally")));
    mirrors->addWidget(tiedCheckBox(view, QStringLiteral("iSightFlipVert"), text("CameraPane_MirrorVertically")));
    mirrors->addStretch(1);
    form->addRow(mirrors);
    column->addWidget(preview, 1);
    // Each setting of the picture shows at once in the preview.
    QObject::connect(size, &QComboBox::activated, preview, [preview] { preview->update(); });
    QObject::connect(opacity, &QDoubleSpinBox::valueChanged, preview, [preview] { preview->update(); });
    nib.topLevel = view;
    nib.outlets.insert(QStringLiteral("view"), view);
    nib.outlets.insert(QStringLiteral("preview"), preview);
    nib.outlets.insert(QStringLiteral("cameraList"), list);
    nib.outlets.insert(QStringLiteral("enableCamera"), enable);
    return nib;
  });
}

}  // namespace tvx
