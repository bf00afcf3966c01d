/*
 * Keeps a selection view, an inspector panel and a magnifier in step around one area model. A drag
 * reaches model_ through the view's observer, while fields, popups and presets write to the model
 * directly; its forwardRect, attributeChanged and safeAreasChanged callbacks then update the view
 * and the controls. The constructor wires those callbacks and builds the controls before it
 * applies a preset or a size. Custom presets live in customSettings_, and adding, renaming or
 * removing one stores the list at once. Recording, cancelling and changing display are left to
 * delegate_, and closeWindow cuts the callbacks before hiding the window.
 */
#include "frontend/area/view/AreaSelectionWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <xcb/xcb.h>

#include "editor/controls/view/SmallViews.h"
#include "frontend/area/core/MagnifierGeometry.h"
#include "frontend/area/view/AreaSelectionMagnifier.h"
#include "frontend/area/view/CaptureStrings.h"
#include "platform/display/ScreenCapture.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ScreenCoordinates.h"

namespace tvx {

using namespace area;

namespace {

// One handler shared by all windows, built on first use. It is returned by reference so that
// setBeepHandler can assign through it; while it is empty, beep() falls back to the system beep.
std::function<void()>& beepHandler() {
  static std::function<void()> handler;
  return handler;
}

// Indexed by preset tag: buildInspector reads entries 0 to kBuiltInPresetCount inclusive, so the
// array needs at least kBuiltInPresetCount + 1 entries, in tag order. Moving a title puts it on
// another preset's tag.
const char* const kPresetTitleKeys[] = {
    "AreaPreset_Custom", "AreaPreset_320x240",   "AreaPreset_640x480",  "AreaPreset_1280x800",
    "AreaPreset_1680x1050", "AreaPreset_1920x1200", "AreaPreset_768x576", "AreaPreset_1024x576",
    "AreaPreset_654x480", "AreaPreset_872x480",   "AreaPreset_1280x720", "AreaPreset_1920x1080",
};

// Everything our windows drew has reached the server before the screen is read back.
void roundTripToServer() {
  // The interface is null when Qt runs on a platform other than X11; there is then no connection
  // to wait on and the function returns.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* c = x11->connection();
  // The server handles one connection's requests in order, so waiting for this reply means the
  // requests sent before it have been processed. The focus itself is of no interest; the reply is
  // allocated by xcb with malloc and has to be freed.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Returns a null image when the buffer can't be allocated, the frame is empty or the capture
// fails, so a caller gets either a full picture or none.
QImage screenPicture(const Screen& screen) {
  // toAlignedRect rounds outwards to whole pixels, so a frame with fractional edges is covered
  // completely: a span from 0.5 to 10.2 becomes 0 to 11.
  const QRect global = screen.frame.toAlignedRect();
  QImage picture(global.size(), QImage::Format_RGB32);
  if (picture.isNull()) return {};
  ScreenCapture capture;
  // A view onto the picture's own memory, so read() fills the image in place. bytesPerLine is
  // passed because QImage may pad its rows.
  const PixelBufferView out{picture.width(), picture.height(), picture.bytesPerLine(), picture.bits()};
  if (!capture.read(global, out, RowOrder::TopDown)) return {};
  return picture;
}

}  // namespace

// The description receives width, height, depth, x and y in that order, so the localized text has
// to take its arguments in the same order. The product name is preferred, with the plain screen
// name as fallback.
QString displayChooserTitle(const Screen& s) {
  const QString description = formatString(captureText("_VideoOptionsController_MonitorDesc"),
                                           {int(s.frame.width()), int(s.frame.height()), s.depth,
                                            int(s.frame.x()), int(s.frame.y())});
  const QString name = s.productName.isEmpty() ? s.name : s.productName;
  return formatString(QStringLiteral("%@ (%@)"), {name, description});
}

void AreaSelectionWindow::setBeepHandler(std::function<void()> beep) { beepHandler() = std::move(beep); }

void AreaSelectionWindow::beep() {
  if (beepHandler()) beepHandler()();
  else QApplication::beep();
}

// The initializers of model_ and originalScreenRect_ read screen_, which works because screen_ is
// declared before them in the class; keep that order. An index outside the list gives a
// default-constructed Screen, as QList::value does. The delegate and the defaults are kept as
// plain pointers and are not deleted here, so they must outlive their use by the window.
AreaSelectionWindow::AreaSelectionWindow(const QList<Screen>& screens, int screenIndex, const Rect& rect,
                                         AreaSelectionWindowDelegate* delegate, UserDefaults* defaults)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      screen_(screens.value(screenIndex)),
      screens_(screens),
      delegate_(delegate),
      defaults_(defaults ? defaults : &UserDefaults::standardUserDefaults()),
      model_(Size(float(screen_.frame.width()), float(screen_.frame.height()))),
      originalScreenRect_(Rect::fromQt(screen_.frame)) {
  // 1. Over the whole screen, above ordinary windows, never key.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowTitle(QStringLiteral("Tavolux Area Selection"));
  const bool composited = screen::hasCompositingManager();
  // Qt needs this attribute before the native window is created, so the compositor is asked about
  // here, ahead of any show(). Without one there is nothing to blend a translucent window with,
  // hence the backdrop below.
  if (composited) setAttribute(Qt::WA_TranslucentBackground);
  // The screen's pixels, in Qt's logical pixels (half as many at scale 2).
  setGeometry(screen::qtRectForServerRect(coordinateSpace().toServer(screen_.frame)));

  // 3. The content view and its selection.
  resizeView_ = new AreaSelectionWindowContentView(Rect(0, 0, originalScreenRect_.width(),
                                                        originalScreenRect_.height()),
                                                   rect, this);
  resizeView_->setHost(this);
  // The view-to-model half of the link; forwardRect below is the model-to-view half. Both lambdas
  // hold this, and closeWindow clears them.
  resizeView_->setSelectedRectObserver([this](const Rect& r) { model_.selectedRectChanged(r); });
  if (!composited) {
    // Taken while this window is still hidden, so the picture holds what lies under it and not the
    // window itself.
    roundTripToServer();
    resizeView_->setBackdrop(screenPicture(screen_));
  }

  model_.forwardRect = [this](const Rect& r) { resizeView_->setSelectedRect(r); };
  // An empty optional hides the guides and leaves the last sizes in place; a filled one shows them
  // and sets both percentages.
  model_.safeAreasChanged = [this](const std::optional<SafeAreaPercentages>& p) {
    resizeView_->setShowActionTitleSafeAreas(bool(p));
    if (p) resizeView_->setActionSafeSize(p->actionSafe, p->titleSafe);
  };
  // refreshFields uses the ratio popup, the safe-area popup and the lock checkbox without null
  // checks, so no attribute may change between this line and the end of buildInspector.
  model_.attributeChanged = [this](const QString& key) { refreshFields(key); };

  // 4. The inspector's views; 5. the magnifier; 6. the panel.
  buildInspector();
  buildManageView();
  buildSavePanel();

  inspectorDetailsView_ = new QLabel;
  inspectorDetailsView_->setFixedSize(200, 40);
  inspectorDetailsView_->setAlignment(Qt::AlignCenter);
  inspectorDetailsView_->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
  magnificationView_ = new AreaSelectionMagnificationView(QRect(0, 0, 200, 200), screen_);
  magnificationWindow_ = new AreaSelectionMagnificationWindow(magnificationView_, inspectorDetailsView_, screen_);
  // Transient for the area window, as the panel is: a window manager that raises the area
  // window when it is pressed keeps the magnifier above it.
  magnificationWindow_->setParent(this, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                            Qt::WindowDoesNotAcceptFocus);

  // A child of this window for lifetime and stacking, yet a top-level window of its own through
  // the Qt::Tool flag. It accepts focus, unlike the area window, so typing and shortcuts work
  // here.
  inspectorPanel_ = new ActivatablePanel(this);
  inspectorPanel_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  inspectorPanel_->setWindowTitle(captureText("AreaInspector_Title"));
  inspectorPanel_->setObjectName(QStringLiteral("AreaSelectionInspector"));
  inspectorPanel_->setAutoFillBackground(true);
  panelStack_ = new QStackedLayout(inspectorPanel_);
  panelStack_->addWidget(inspectorContentView_);
  panelStack_->addWidget(inspectorContentManagePresetsView_);
  panelStack_->setCurrentWidget(inspectorContentView_);
  inspectorPanel_->adjustSize();
  // Centres the panel on the area window. For a window at 0, 0 of 1920 x 1080 and a panel of 300 x
  // 400, QRect::center is 959, 539 and the panel goes to 809, 339.
  const QRect sr = geometry();
  inspectorPanel_->move(sr.center() - QPoint(inspectorPanel_->width() / 2, inspectorPanel_->height() / 2));
  // The shortcut sits on the panel because the area window does not accept focus and so would not
  // get the Escape key.
  new QShortcut(QKeySequence(Qt::Key_Escape), inspectorPanel_, [this] { cancelRecord(); });

  // 7. The custom presets.
  customSettings_ = loadCustomPresets(*defaults_);
  rebuildPresetsMenu();
  removePresetButton_->setEnabled(false);

  // 8. Forwarding on, the free size, 640 × 480 until the controller sets the area.
  model_.setDoForwardRectChanges(true);
  setPreset(0);
  setRecordWidth(640);
  setRecordHeight(480);
  // The starting distance between mouse and magnifier is 2.5% of the screen, for example 48 by 27
  // on a 1920 x 1080 screen. Each repositioning replaces it with the offset that placeMagnifier
  // returns.
  offsetX_ = originalScreenRect_.width() * 0.025f;
  offsetY_ = originalScreenRect_.height() * 0.025f;
  currentlyDragging_ = false;

  // 9. The display chooser.
  fillDisplayChooser();
}

// closeWindow runs first, while the view and the panels still exist, to stop the timer and clear
// the callbacks. The save panel is created without a parent and gets one only in saveAsPreset, so
// it is deleted here by hand; deleting it before QWidget's destructor runs also detaches it from
// the inspector panel, which would otherwise delete it as a child.
AreaSelectionWindow::~AreaSelectionWindow() {
  closeWindow();
  delete magnificationWindow_;
  delete savePresetPanel_;
}

ActivatablePanel* AreaSelectionWindow::inspectorPanel() const { return inspectorPanel_; }

AreaSelectionMagnificationWindow* AreaSelectionWindow::magnificationWindow() const { return magnificationWindow_; }

QString AreaSelectionWindow::currentAspectRatioName() const { return aspectRatioName(model_.aspectRatioType()); }

// The connections use activated, clicked and textEdited, which Qt emits for user actions and not
// for setCurrentIndex, setChecked or setText. That lets refreshFields write to the same controls
// without the change coming back as an edit; swapping in currentIndexChanged, toggled or
// textChanged would lose this.
void AreaSelectionWindow::buildInspector() {
  inspectorContentView_ = new QWidget;
  auto* layout = new QVBoxLayout(inspectorContentView_);
  auto* title = new QLabel(captureText("AreaInspector_Title"));
  title->setStyleSheet(QStringLiteral("font-weight: bold;"));
  layout->addWidget(title);

  auto* form = new QFormLayout;
  presetChooserPopup_ = new QComboBox;
  // The bound is inclusive because tag 0 is the custom entry, followed by the built-in presets
  // from 1 to kBuiltInPresetCount. The tag travels as item data and is what setFromPreset reads.
  for (int tag = 0; tag <= kBuiltInPresetCount; ++tag)
    presetChooserPopup_->addItem(captureText(kPresetTitleKeys[tag]), tag);
  connect(presetChooserPopup_, qOverload<int>(&QComboBox::activated), this, [this](int i) { setFromPreset(i); });
  form->addRow(captureText("AreaInspector_Preset"), presetChooserPopup_);

  // The argument must be a member, not a local pointer: the connected lambdas capture it by
  // reference and use it long after this function has returned.
  auto makeField = [&](QLineEdit*& field, AreaField which, const char* label) {
    field = new QLineEdit;
    field->setFixedWidth(70);
    connect(field, &QLineEdit::textEdited, this, [this, &field, which](const QString& t) { fieldEdited(field, which, t); });
    connect(field, &QLineEdit::editingFinished, this, [this, &field, which] { fieldEditingFinished(field, which); });
    form->addRow(captureText(label), field);
  };
  makeField(recordPositionX_, AreaField::X, "AreaInspector_X");
  makeField(recordPositionY_, AreaField::Y, "AreaInspector_Y");
  makeField(recordWidthField_, AreaField::Width, "AreaInspector_Width");
  makeField(recordHeightField_, AreaField::Height, "AreaInspector_Height");

  auto* ratioRow = new QHBoxLayout;
  aspectRatioPopup_ = new QComboBox;
  // Ratio types 0 to 3 are stored as item data, with -1 for the free ratio. refreshFields looks
  // entries up by this data, so the visible order may change but the data may not.
  for (int type = 0; type < 4; ++type) aspectRatioPopup_->addItem(aspectRatioName(type), type);
  aspectRatioPopup_->addItem(captureText("AreaInspector_FreeRatio"), -1);
  connect(aspectRatioPopup_, qOverload<int>(&QComboBox::activated), this,
          [this](int i) { model_.chooseAspectRatio(aspectRatioPopup_->itemData(i).toInt()); });
  lockAspectRatioCheckbox_ = new QCheckBox(captureText("AreaInspector_Lock"));
  connect(lockAspectRatioCheckbox_, &QCheckBox::clicked, this,
          [this](bool on) { model_.setAttribute(kLockAspectRatio, on); });
  ratioRow->addWidget(aspectRatioPopup_);
  ratioRow->addWidget(lockAspectRatioCheckbox_);
  form->addRow(captureText("AreaInspector_AspectRatio"), ratioRow);

  safeAreaPopup_ = new QComboBox;
  safeAreaPopup_->addItem(captureText("AreaInspector_SafeNone"), 0);
  safeAreaPopup_->addItem(captureText("AreaInspector_Safe1"), 1);
  safeAreaPopup_->addItem(captureText("AreaInspector_Safe2"), 2);
  connect(safeAreaPopup_, qOverload<int>(&QComboBox::activated), this,
          [this](int i) { model_.setAttribute(kActionTitleSafeDisplayMode, safeAreaPopup_->itemData(i).toInt()); });
  form->addRow(captureText("AreaInspector_SafeAreas"), safeAreaPopup_);

  // Left empty here; fillDisplayChooser adds the screens at the end of the constructor.
  displayChooserPopupButton_ = new QComboBox;
  connect(displayChooserPopupButton_, qOverload<int>(&QComboBox::activated), this,
          [this](int i) { displaySelectionChanged(i); });
  form->addRow(captureText("AreaInspector_Display"), displayChooserPopupButton_);
  layout->addLayout(form);

  auto* presetButtons = new QHBoxLayout;
  auto* save = new QPushButton(captureText("AreaInspector_SavePreset"));
  connect(save, &QPushButton::clicked, this, [this] { saveAsPreset(); });
  auto* manage = new QPushButton(captureText("AreaInspector_ManagePresets"));
  connect(manage, &QPushButton::clicked, this, [this] { manageCustomSettings(); });
  presetButtons->addWidget(save);
  presetButtons->addWidget(manage);
  layout->addLayout(presetButtons);

  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton(captureText("Cancel"));
  connect(cancel, &QPushButton::clicked, this, [this] { cancelRecord(); });
  auto* record = new QPushButton(captureText("AreaInspector_Record"));
  record->setDefault(true);
  record->setAutoDefault(true);
  connect(record, &QPushButton::clicked, this, [this] { startRecord(); });
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addWidget(record);
  layout->addLayout(buttons);
}

void AreaSelectionWindow::buildManageView() {
  inspectorContentManagePresetsView_ = new QWidget;
  auto* layout = new QVBoxLayout(inspectorContentManagePresetsView_);
  presetsTableView_ = new QTableWidget(0, 3);
  presetsTableView_->setHorizontalHeaderLabels(
      {captureText("AreaPresets_Name"), captureText("AreaPresets_Size"), captureText("AreaPresets_Position")});
  presetsTableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  presetsTableView_->setSelectionMode(QAbstractItemView::SingleSelection);
  presetsTableView_->verticalHeader()->hide();
  presetsTableView_->horizontalHeader()->setStretchLastSection(true);
  // Unlike the inspector's signals, itemChanged also fires when code fills the table, so
  // refreshingControls_ is needed to keep a reload from being handled as a series of renames.
  connect(presetsTableView_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (refreshingControls_ || item->column() != 0) return;
    tableSetObjectValue(item->text(), QStringLiteral("name"), item->row());
  });
  connect(presetsTableView_, &QTableWidget::itemSelectionChanged, this, [this] { tableViewSelectionChanged(); });
  layout->addWidget(presetsTableView_);
  auto* row = new QHBoxLayout;
  removePresetButton_ = new QPushButton(captureText("AreaPresets_Remove"));
  connect(removePresetButton_, &QPushButton::clicked, this, [this] { removePreset(); });
  auto* done = new QPushButton(captureText("AreaPresets_Done"));
  connect(done, &QPushButton::clicked, this, [this] { manageCustomSettingsDone(); });
  row->addWidget(removePresetButton_);
  row->addStretch();
  row->addWidget(done);
  layout->addLayout(row);
}

// The dialog has no parent yet; saveAsPreset attaches it to the inspector panel, and the
// destructor deletes it in either case.
void AreaSelectionWindow::buildSavePanel() {
  savePresetPanel_ = new QDialog;
  savePresetPanel_->setWindowTitle(captureText("AreaInspector_SavePreset"));
  auto* layout = new QVBoxLayout(savePresetPanel_);
  auto* form = new QFormLayout;
  presetSaveNameTextField_ = new QLineEdit;
  form->addRow(captureText("AreaPresets_Name"), presetSaveNameTextField_);
  savePositionInPresetCheckbox_ = new QCheckBox(captureText("AreaPresets_SavePosition"));
  form->addRow(QString(), savePositionInPresetCheckbox_);
  layout->addLayout(form);
  auto* row = new QHBoxLayout;
  auto* cancel = new QPushButton(captureText("Cancel"));
  connect(cancel, &QPushButton::clicked, this, [this] { savePresetCancel(); });
  auto* ok = new QPushButton(captureText("AreaPresets_Save"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { savePresetOK(); });
  row->addStretch();
  row->addWidget(cancel);
  row->addWidget(ok);
  layout->addLayout(row);
}

// Adds one row per screen in list order, so a row number is also an index into screens_, and
// displaySelectionChanged relies on that. Setting the current row here does not emit activated, so
// filling the list does not ask the delegate for another display.
void AreaSelectionWindow::fillDisplayChooser() {
  displayChooserPopupButton_->clear();
  int selected = 0;
  for (int i = 0; i < screens_.size(); ++i) {
    displayChooserPopupButton_->addItem(displayChooserTitle(screens_[i]), i);
    // Both the id and the frame have to match for a row to count as this window's screen; with no
    // match the first row stays selected.
    if (screens_[i].displayId == screen_.displayId && screens_[i].frame == screen_.frame) selected = i;
  }
  displayChooserPopupButton_->setCurrentIndex(selected);
  displayChooserPopupButton_->setEnabled(screens_.size() > 1);
}

// Called by the model with the key of the attribute that changed; updates the controls that depend
// on that key, then the magnifier's text. A call that arrives while controls are already being
// refreshed returns at once.
void AreaSelectionWindow::refreshFields(const QString& key) {
  if (refreshingControls_) return;
  refreshingControls_ = true;
  // A field with the focus is left alone so that the user's typing is not overwritten.
  // fieldEditingFinished brings it up to date afterwards.
  auto setField = [](QLineEdit* f, int v) {
    if (f && !f->hasFocus()) f->setText(QString::number(v));
  };
  // The panel's Y counts from the screen's top, so the height moves it too.
  if (key == kRecordXPosition) setField(recordPositionX_, model_.fieldValue(AreaField::X));
  else if (key == kRecordYPosition || key == kRecordHeight) setField(recordPositionY_, model_.fieldValue(AreaField::Y));
  // A separate chain on purpose: kRecordHeight has already matched above for the Y field and must
  // match again here for the height field.
  if (key == kRecordWidth) setField(recordWidthField_, model_.recordWidth());
  else if (key == kRecordHeight) setField(recordHeightField_, model_.recordHeight());
  else if (key == kLockAspectRatio) lockAspectRatioCheckbox_->setChecked(model_.lockAspectRatio());
  // The ratio shown is the area's own unless one is kept.
  if (key == kRecordWidth || key == kRecordHeight || key == kAspectRatio || key == kLockAspectRatio)
    aspectRatioPopup_->setCurrentIndex(aspectRatioPopup_->findData(model_.shownAspectRatio()));
  else if (key == kActionTitleSafeDisplayMode)
    safeAreaPopup_->setCurrentIndex(safeAreaPopup_->findData(int(model_.integer(kActionTitleSafeDisplayMode))));
  refreshingControls_ = false;
  refreshDetails();
}

// The label is created after the model's callbacks are set, so a change that comes in before then
// finds it null and is skipped. Position is in the panel's coordinates, giving text such as "100,
// 50" above "640 x 480".
void AreaSelectionWindow::refreshDetails() {
  if (!inspectorDetailsView_) return;
  inspectorDetailsView_->setText(formatString(QStringLiteral("%d, %d\n%d x %d"),
                                              {model_.fieldValue(AreaField::X), model_.fieldValue(AreaField::Y),
                                               model_.recordWidth(), model_.recordHeight()}));
}

// Runs on each keystroke and corrects the text without touching the model, which takes the value
// in fieldEditingFinished. The limit comes from the screen's width for X and width, and from its
// height for Y and height.
void AreaSelectionWindow::fieldEdited(QLineEdit* field, AreaField which, const QString& text) {
  const bool horizontal = which == AreaField::X || which == AreaField::Width;
  const int cap = typingCap(int(horizontal ? originalScreenRect_.width() : originalScreenRect_.height()));
  // The last accepted number is kept on the field itself as a dynamic property. The first
  // keystroke of an edit finds none and starts from the model's value.
  const int last = field->property("lastTyped").isValid() ? field->property("lastTyped").toInt()
                                                           : model_.fieldValue(which);
  // An emptied field or a lone sign waits for digits.
  if (text.isEmpty() || text == QLatin1String("-")) return;
  const int shown = typedValue(text, last, cap);
  field->setProperty("lastTyped", shown);
  // Rewritten only when it differs, since setText moves the cursor to the end. A typed "007" is
  // replaced, because QString::number writes no leading zeros. setText does not emit textEdited,
  // so this does not call itself.
  if (field->text() != QString::number(shown)) field->setText(QString::number(shown));
}

// Commits the text when Return is pressed or the focus leaves. The invalid QVariant removes the
// remembered number, so the next edit starts from the model again. The field is then rewritten
// from the model, because the model may settle on another value than the typed one and
// refreshFields skips a focused field.
void AreaSelectionWindow::fieldEditingFinished(QLineEdit* field, AreaField which) {
  field->setProperty("lastTyped", QVariant());
  model_.endEditing(which, field->text());
  field->setText(QString::number(model_.fieldValue(which)));
}

// ---- the mouse ---------------------------------------------------------------------------------

void AreaSelectionWindow::repositionMagnificationWindowForMouseAtPoint(Point p) {
  if (!magnificationWindow_) return;
  // The offsets go in and come back: what placeMagnifier settles on for this point is the starting
  // offset for the next one, so the placement depends on the course of the drag and not on the
  // point alone.
  const MagnifierPlacement placed =
      placeMagnifier(p, originalScreenRect_, magnificationWindow_->frameSize(), offsetX_, offsetY_);
  offsetX_ = placed.offsetX;
  offsetY_ = placed.offsetY;
  magnificationWindow_->setFrameOrigin(placed.origin);
}

// Starts a drag: the magnifier is placed before it is shown, so it does not appear at its old spot
// first, and the panel is hidden until mouseUpInSelectionView brings it back.
void AreaSelectionWindow::mouseDownInSelectionViewAtPoint(Point p) {
  currentlyDragging_ = true;
  repositionMagnificationWindowForMouseAtPoint(p);
  if (magnificationWindow_) {
    magnificationWindow_->show();
    magnificationWindow_->raise();
  }
  if (inspectorPanel_) inspectorPanel_->hide();
}

// The variant for a drag that reports just a point; the magnified part follows the mouse. When the
// drag also reports a selection, mouseDraggedInSelectionViewToRect passes that rectangle instead.
void AreaSelectionWindow::mouseDraggedInSelectionView(Point p) {
  repositionMagnificationWindowForMouseAtPoint(p);
  magnificationView_->setMagnificationCenter(p);
}

void AreaSelectionWindow::mouseDraggedInSelectionViewToRect(Point p, const Rect& selection) {
  repositionMagnificationWindowForMouseAtPoint(p);
  magnificationView_->setMagnificationRect(selection);
}

// Ends the drag and activates the panel again so that it gets the keyboard; clearing the flag
// stops the timer's redraws of the magnifier.
void AreaSelectionWindow::mouseUpInSelectionView() {
  if (magnificationWindow_) magnificationWindow_->hide();
  if (inspectorPanel_) {
    inspectorPanel_->show();
    inspectorPanel_->raise();
    inspectorPanel_->activateWindow();
  }
  currentlyDragging_ = false;
}

void AreaSelectionWindow::reselectDisplayWithPoint(Point global) {
  // The first screen whose frame holds the point wins, and a point outside all of them does
  // nothing. This window's own screen is not left out, so a point on it reaches the delegate too.
  // The loop ends right after the call and does not touch screens_ again.
  for (int i = 0; i < screens_.size(); ++i) {
    if (Rect::fromQt(screens_[i].frame).contains(global)) {
      if (delegate_) delegate_->reshowAreaSelectionOnDisplayAtIndex(i, true);
      return;
    }
  }
}

// ---- animation and life ------------------------------------------------------------------------

void AreaSelectionWindow::startAnimation() {
  // A running timer is kept, so repeated calls don't stack timers. It fires every 0.04 s, about 25
  // times a second.
  if (animationTimer_) return;
  // The callback holds a QPointer, not a bare this, so a tick that comes after the window is
  // destroyed finds null and does nothing.
  QPointer<AreaSelectionWindow> self(this);
  animationTimer_ = Timer::scheduled(0.04, true, [self](Timer&) {
    if (!self) return;
    self->resizeView_->animateOneStep();
    if (self->currentlyDragging_) self->magnificationView_->justRedraw();
  });
}

void AreaSelectionWindow::stopAnimation() {
  if (!animationTimer_) return;
  // invalidate stops the ticks; reset then makes isAnimating false and lets startAnimation
  // schedule a new timer.
  animationTimer_->invalidate();
  animationTimer_.reset();
}

bool AreaSelectionWindow::isAnimating() const { return bool(animationTimer_); }

// The window is raised first and the panel second, which leaves the panel on top and holding the
// keyboard.
void AreaSelectionWindow::makeKeyAndOrderFront() {
  show();
  raise();
  resizeView_->redoTrackingAreas();
  if (inspectorPanel_) {
    inspectorPanel_->show();
    inspectorPanel_->raise();
    inspectorPanel_->activateWindow();
  }
}

// Can be called more than once, and the destructor calls it again; closed_ stays set, so later
// calls return at once. The window is hidden, not deleted, and the model can still be read
// afterwards.
void AreaSelectionWindow::closeWindow() {
  if (closed_) return;
  closed_ = true;
  stopAnimation();
  if (savePresetPanel_) savePresetPanel_->hide();
  if (inspectorPanel_) inspectorPanel_->hide();
  if (magnificationWindow_) magnificationWindow_->hide();
  // Once these are empty, a late change to the model no longer reaches the view or the controls.
  model_.forwardRect = nullptr;
  model_.attributeChanged = nullptr;
  model_.safeAreasChanged = nullptr;
  resizeView_->setSelectedRectObserver(nullptr);
  hide();
}

// ---- panel actions -----------------------------------------------------------------------------

void AreaSelectionWindow::startRecord() {
  // The panel and the magnifier are hidden before the delegate is told, so they are off the screen
  // when it starts. The delegate call comes last and nothing of the window is used after it.
  if (inspectorPanel_) inspectorPanel_->hide();
  if (magnificationWindow_) magnificationWindow_->hide();
  if (delegate_) delegate_->fixedAreaRecordStart(this);
}

// Reached from the Cancel button and from Escape. The area window itself stays up; closing it is
// left to whoever calls closeWindow.
void AreaSelectionWindow::cancelRecord() {
  if (inspectorPanel_) inspectorPanel_->hide();
  if (magnificationWindow_) magnificationWindow_->hide();
  if (delegate_) delegate_->fixedAreaRecordCancelled(this);
}

void AreaSelectionWindow::displaySelectionChanged(int index) {
  if (delegate_) delegate_->reshowAreaSelectionOnDisplayAtIndex(index, false);
}

// ---- presets -----------------------------------------------------------------------------------

void AreaSelectionWindow::setFromPreset(int chooserIndex) {
  // The separator carries no tag, so choosing its row is ignored.
  const QVariant tag = presetChooserPopup_->itemData(chooserIndex);
  if (!tag.isValid()) return;
  if (tag.toInt() == kCustomPresetTag) {
    // All custom entries share one tag, so the index into customSettings_ is held under a second
    // role. Rows run from 0 to kBuiltInPresetCount, then the separator, so custom preset i sits at
    // row kBuiltInPresetCount + 2 + i.
    const int i = presetChooserPopup_->itemData(chooserIndex, Qt::UserRole + 1).toInt();
    if (i >= 0 && i < customSettings_.size()) setCustomPreset(customSettings_[i]);
  } else {
    setPreset(tag.toInt());
  }
}

void AreaSelectionWindow::setPreset(int tag) { applyPreset(model_, tag); }

void AreaSelectionWindow::setCustomPreset(const CustomPreset& preset) { applyCustomPreset(model_, preset); }

// Drops everything after the built-in entries, adds the custom presets again and enables each
// entry according to this screen's size. Must run after customSettings_ changes, because the
// entries hold indexes into that list.
void AreaSelectionWindow::rebuildPresetsMenu() {
  // QComboBox has no call to disable a single entry, so this goes through its item model. If the
  // cast fails, the entries simply stay enabled.
  auto* items = qobject_cast<QStandardItemModel*>(presetChooserPopup_->model());
  // Read before any row is removed, since removing the current row makes the combo box pick
  // another.
  const int current = presetChooserPopup_->currentIndex();
  while (presetChooserPopup_->count() > kBuiltInPresetCount + 1) presetChooserPopup_->removeItem(presetChooserPopup_->count() - 1);
  if (!customSettings_.isEmpty()) {
    presetChooserPopup_->insertSeparator(presetChooserPopup_->count());
    for (int i = 0; i < customSettings_.size(); ++i) {
      presetChooserPopup_->addItem(customSettings_[i].name, kCustomPresetTag);
      presetChooserPopup_->setItemData(presetChooserPopup_->count() - 1, i, Qt::UserRole + 1);
    }
  }
  const Size screen = originalScreenRect_.size;
  for (int i = 0; i < presetChooserPopup_->count(); ++i) {
    QStandardItem* item = items ? items->item(i) : nullptr;
    const QVariant tag = presetChooserPopup_->itemData(i);
    if (!item || !tag.isValid()) continue;  // the separator
    bool enabled = true;
    if (tag.toInt() == kCustomPresetTag) {
      const int index = presetChooserPopup_->itemData(i, Qt::UserRole + 1).toInt();
      enabled = customPresetEnabled(customSettings_.value(index), screen);
    } else {
      enabled = builtInPresetEnabled(tag.toInt(), screen);
    }
    item->setEnabled(enabled);
  }
  // The row is restored by number. If row 14 was current and only 13 rows remain, or nothing was
  // current (-1), row 0 is selected.
  presetChooserPopup_->setCurrentIndex(current < presetChooserPopup_->count() ? std::max(current, 0) : 0);
}

// Clears the name but keeps the position checkbox as it was last set. Parent and modality are set
// before show(), because setParent hides the dialog and a change of modality does not take effect
// on a visible window.
void AreaSelectionWindow::saveAsPreset() {
  presetSaveNameTextField_->clear();
  savePresetPanel_->setParent(inspectorPanel_, Qt::Sheet | Qt::Dialog);
  savePresetPanel_->setWindowModality(Qt::WindowModal);
  savePresetPanel_->show();
}

// Takes the model's rectangle at the moment of confirming, stores the whole list, then rebuilds
// the chooser so that the new entry can be picked immediately.
void AreaSelectionWindow::savePresetOK() {
  customSettings_.append(presetForSaving(presetSaveNameTextField_->text(), model_.recordRect(),
                                         savePositionInPresetCheckbox_->isChecked()));
  storeCustomPresets(*defaults_, customSettings_);
  rebuildPresetsMenu();
  savePresetPanel_->hide();
}

void AreaSelectionWindow::savePresetCancel() { savePresetPanel_->hide(); }

// The page changes at once and the new one fades in over 250 ms; the old page does not fade out.
// The widget owns the effect, and clearing it at the end deletes it, so the page is no longer
// drawn through an offscreen image.
void AreaSelectionWindow::crossFade(QWidget* to) {
  panelStack_->setCurrentWidget(to);
  auto* effect = new QGraphicsOpacityEffect(to);
  to->setGraphicsEffect(effect);
  auto* fade = new QPropertyAnimation(effect, "opacity", to);
  fade->setDuration(250);
  fade->setStartValue(0.0);
  fade->setEndValue(1.0);
  connect(fade, &QPropertyAnimation::finished, to, [to] { to->setGraphicsEffect(nullptr); });
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// True from the start of the fade, since crossFade switches the page before it animates.
bool AreaSelectionWindow::isManagingPresets() const {
  return panelStack_->currentWidget() == inspectorContentManagePresetsView_;
}

void AreaSelectionWindow::manageCustomSettings() {
  reloadPresetsTable();
  crossFade(inspectorContentManagePresetsView_);
}

// The chooser is rebuilt here because renaming and removing in the table do not touch it; until
// then it is out of sight on the other page.
void AreaSelectionWindow::manageCustomSettingsDone() {
  crossFade(inspectorContentView_);
  rebuildPresetsMenu();
}

void AreaSelectionWindow::reloadPresetsTable() {
  // Setting items emits itemChanged, and the flag keeps that handler from storing each cell as a
  // rename.
  refreshingControls_ = true;
  presetsTableView_->clearContents();
  presetsTableView_->setRowCount(numberOfRowsInTableView());
  const QStringList columns{QStringLiteral("name"), QStringLiteral("size"), QStringLiteral("position")};
  for (int row = 0; row < numberOfRowsInTableView(); ++row) {
    for (int c = 0; c < 3; ++c) {
      auto* item = new QTableWidgetItem(tableObjectValue(columns[c], row));
      // Size and position are for display; the name column alone can be edited.
      if (c != 0) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      presetsTableView_->setItem(row, c, item);
    }
  }
  refreshingControls_ = false;
}

QString AreaSelectionWindow::tableObjectValue(const QString& column, int row) const {
  if (row < 0 || row >= customSettings_.size()) return {};
  return presetTableText(customSettings_[row], column);
}

// Handles an edited name cell. renamedPreset returns nothing for a name it refuses; the list then
// stays as it was, the window beeps and the old name is put back. An accepted name is stored right
// away.
void AreaSelectionWindow::tableSetObjectValue(const QString& value, const QString& column, int row) {
  if (column != QLatin1String("name") || row < 0 || row >= customSettings_.size()) return;
  const auto renamed = renamedPreset(customSettings_[row], value);
  if (!renamed) {
    beep();
    // Putting the old name back is itself an item change, so the flag is raised to keep it from
    // coming in here as another rename.
    refreshingControls_ = true;
    if (QTableWidgetItem* item = presetsTableView_->item(row, 0)) item->setText(customSettings_[row].name);
    refreshingControls_ = false;
    return;
  }
  customSettings_[row] = *renamed;
  storeCustomPresets(*defaults_, customSettings_);
}

void AreaSelectionWindow::tableViewSelectionChanged() {
  removePresetButton_->setEnabled(!presetsTableView_->selectedItems().isEmpty());
}

void AreaSelectionWindow::removePreset() {
  const auto selected = presetsTableView_->selectedItems();
  if (selected.isEmpty()) return;
  // The row number is taken now because reloadPresetsTable deletes the items that the selection
  // list points to.
  const int row = selected.first()->row();
  if (row < 0 || row >= customSettings_.size()) return;
  customSettings_.removeAt(row);
  reloadPresetsTable();
  // After the reload the same row number belongs to the next preset: with three presets, removing
  // row 1 moves the last one there. Clearing the selection keeps a second press from removing that
  // one too.
  presetsTableView_->clearSelection();
  storeCustomPresets(*defaults_, customSettings_);
  removePresetButton_->setEnabled(false);
}

}  // namespace tvx
