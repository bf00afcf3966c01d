/*
 * Lets the user try out the look of recorded mouse clicks and edit the settings behind it. A press
 * or wheel turn in the preview becomes a start record, from which a click object and a repeating
 * timer are made; each tick advances the click's time and repaints until the set duration has
 * passed. The click and the last start record are static and so shared by all preview views. The
 * pane connects its controls so that a changed value restarts the preview, and it owns the font
 * panel.
 */
#include "frontend/panes/MousePane.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDoubleSpinBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QWheelEvent>

#include "clips/MouseClick.h"
#include "clips/MouseVisualization.h"
#include "editor/controls/view/ValueControls.h"
#include "frontend/ScreenCastSupport.h"
#include "frontend/panes/PaneControls.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/GraphicsCodecs.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"

namespace tvx {

namespace {
const QString kMouseFont = QStringLiteral("mouseFont");
// The wheel's button number before the overlay raises it to MouseClick::kWheelButton.
constexpr int kWheelPreviewButton = MouseClick::kWheelButton - 1;

// One click for all preview views: whichever view stops its animation clears it, and drawRect in
// any of them paints it.
std::unique_ptr<MouseClick>& sharedClick() {
  static std::unique_ptr<MouseClick> click;
  return click;
}
// Outlives the animation: stopAnimation clears the click but leaves this record.
ClickPreviewStart& sharedStart() {
  static ClickPreviewStart start;
  return start;
}
}  // namespace

// ---- the preview ------------------------------------------------------------------------------------

MouseClickPreviewView::MouseClickPreviewView(QWidget* parent) : PaintedView(parent) {}

MouseClickPreviewView::~MouseClickPreviewView() {
  // A view without a timer leaves the shared click alone, since it may belong to another view's
  // animation.
  if (animationTimer_) stopAnimation();
}

MouseClick* MouseClickPreviewView::theClick() { return sharedClick().get(); }
const ClickPreviewStart& MouseClickPreviewView::lastStart() { return sharedStart(); }
bool MouseClickPreviewView::isAnimating() const { return animationTimer_ && animationTimer_->isValid(); }

// May be called with nothing running. Removing the click makes the next repaint show the bare grey
// bands.
void MouseClickPreviewView::stopAnimation() {
  if (animationTimer_) animationTimer_->invalidate();
  animationTimer_.reset();
  sharedClick().reset();
}

void MouseClickPreviewView::startClick(const QMouseEvent* event) {
  ClickPreviewStart s;
  // The button flags are powers of two, so counting trailing zero bits gives the number: left 1
  // gives 0, right 2 gives 1, middle 4 gives 2. No button is 0, which would count as 32, and is
  // therefore caught first. Without an event the click starts in the middle of the view.
  if (event) {
    // Qt numbers the left, right and middle buttons 1, 2, 4, …; the overlay wants 0, 1, 2, ….
    s.buttonNumber = event->button() == Qt::NoButton ? 0 : qCountTrailingZeroBits(quint32(event->button()));
    s.clickCount = event->type() == QEvent::MouseButtonDblClick ? 2 : 1;
    s.point = toYUp(event->position());
  } else {
    s.point = {float(width()) / 2, float(height()) / 2};
  }
  start(s);
}

void MouseClickPreviewView::startWheel(const QWheelEvent* event) {
  ClickPreviewStart s;
  s.buttonNumber = kWheelPreviewButton;
  // One notch is 120 eighths of a degree; the overlay takes the platform's line deltas.
  const QPoint delta = event->angleDelta();
  // A full notch of 120 gives 1, and a finer step of 60 from a smooth wheel gives 0.5; the sign is
  // kept as Qt reports it.
  s.wheelX = float(delta.x()) / 120.0f;
  s.wheelY = float(delta.y()) / 120.0f;
  s.point = toYUp(event->position());
  start(s);
}

// Stops the view's running animation first, so a view has at most one timer. The click reads its
// look from the pane's defaults, and its time comes from the same clock that animate and drawRect
// use; another clock would make elapsedTime meaningless.
void MouseClickPreviewView::start(const ClickPreviewStart& s) {
  if (animationTimer_) stopAnimation();
  sharedStart() = s;
  auto click = std::make_unique<MouseClick>(Point(0, 0), false, s.buttonNumber, s.clickCount, s.wheelX, s.wheelY, true,
                                            &paneUserDefaults());
  click->setCurrentTime(Clock::current().now());
  click->setPoint(s.point);
  sharedClick() = std::move(click);
  // The timer may fire after the view is gone; the guarded pointer then reads null and the timer
  // ends itself.
  QPointer<MouseClickPreviewView> self(this);
  animationTimer_ = Timer::scheduled(1.0 / 30, true, [self](Timer& t) {
    if (self)
      self->animate();
    else
      t.invalidate();
  });
  update();
}

void MouseClickPreviewView::animate() {
  MouseClick* click = theClick();
  if (click) click->setCurrentTime(Clock::current().now());
  // The duration is read at every tick, so a change applies to a running click. At 0.5 s the click
  // lasts about 15 ticks of 1/30 s and ends at the first tick past the limit. A click already
  // cleared elsewhere ends this view's timer too.
  if (!click || click->elapsedTime() > paneUserDefaults().doubleForKey(QStringLiteral("mouseClickDuration")))
    stopAnimation();
  // Also needed after the stop, to wipe the last picture of the click.
  update();
}

void MouseClickPreviewView::drawRect(GraphicsContext& ctx, const Rect&) {
  const Rect b = bounds();
  ctx.saveGraphicsState();
  ctx.clipToPath(Path::withRoundedRect(b, 4, 4));
  // White, mid grey and black bands show the click against light and dark. In a view 300 wide they
  // begin at 0, 100 and 200.
  const float third = b.width() / 3;
  const float greys[] = {1.0f, 0.5f, 0.0f};
  for (int i = 0; i < 3; ++i) {
    ctx.setFillColor(Color::deviceWhite(greys[i], 1));
    ctx.fillRect(Rect(b.x() + third * float(i), b.y(), third, b.height()));
  }
  if (MouseClick* click = theClick()) click->drawWithGrabRect(b, Clock::current().now());
  ctx.restoreGraphicsState();
}

// QWidget by default passes a double click on to this handler, which is why startClick looks at
// the event's type for the click count.
void MouseClickPreviewView::mousePressEvent(QMouseEvent* event) {
  startClick(event);
  event->accept();
}

void MouseClickPreviewView::wheelEvent(QWheelEvent* event) {
  startWheel(event);
  // An accepted wheel event does not travel on to a parent that would scroll with it.
  event->accept();
}

// ---- the pane ---------------------------------------------------------------------------------------

MousePane::~MousePane() {
  // The shared colour panel sends nothing more to this pane's wells and closes with it.
  for (const QPointer<QWidget>& w : nib().outlets)
    if (auto* well = qobject_cast<ColorWell*>(w.data())) {
      // Asked before deactivate(), so the shared panel closes only if a well of this pane was
      // using it and stays open for a well elsewhere.
      if (well->isActive()) ColorWell::sharedColorPanel()->close();
      well->deactivate();
    }
  // The panel is a child of the pane's view, so it may already have been deleted with it; the
  // guarded pointer is then null and the delete does nothing.
  if (fontPanel_) fontPanel_->close();
  delete fontPanel_.data();
}

QFont MousePane::currentMouseFont() {
  // Until a font has been stored, the system font at size 14 is used.
  return MouseVisualization::archivedFontForKey(paneUserDefaults(), kMouseFont, systemFontOfSize(14));
}

void MousePane::nibDidLoad() {
  previewView_ = nib().outlet<MouseClickPreviewView>(QStringLiteral("previewView"));
  if (auto* note = nib().outlet<QLabel>(QStringLiteral("pointerNote"))) {
    note->setText(mousePanePointerNote());
    note->setHidden(note->text().isEmpty());
  }
  // The remaining controls need no lines of their own here: the loop below goes through the
  // outlets and connects them by type, so a new control takes part as soon as it is an outlet of
  // one of these types.
  if (auto* button = nib().outlet<QPushButton>(QStringLiteral("fontButton")))
    connect(button, &QPushButton::clicked, this, &MousePane::fontButtonClicked);
  // Every control of the click's look restarts the preview with the new values.
  for (const QPointer<QWidget>& w : nib().outlets) {
    if (auto* box = qobject_cast<QCheckBox*>(w.data()))
      connect(box, &QCheckBox::toggled, this, &MousePane::updatePreviewView);
    else if (auto* spin = qobject_cast<QSpinBox*>(w.data()))
      connect(spin, &QSpinBox::valueChanged, this, &MousePane::updatePreviewView);
    else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(w.data()))
      connect(dspin, &QDoubleSpinBox::valueChanged, this, &MousePane::updatePreviewView);
    else if (auto* well = qobject_cast<ColorWell*>(w.data()))
      connect(well, &ColorWell::colorChanged, this, &MousePane::updatePreviewView);
  }
  TavoluxBasePaneController::nibDidLoad();
}

void MousePane::fontButtonClicked() {
  if (previewView_) previewView_->setFocus(Qt::OtherFocusReason);
  selectFont();
}

void MousePane::selectFont() {
  // The codecs are registered before a font is archived, here and in changeFont, as either may be
  // the first to write one.
  registerGraphicsValueCodecs();
  UserDefaults& d = paneUserDefaults();
  const QFont font = currentMouseFont();
  // Opening the panel for the first time stores the fallback font, so the key has a value even if
  // the user changes nothing.
  if (!d.objectForKey(kMouseFont).isValid()) d.setArchivedObject(QVariant::fromValue(font), kMouseFont);
  // Made at the first use and shown again afterwards. It has no OK or Cancel button: each font
  // picked goes through changeFont and is stored at once.
  if (!fontPanel_) {
    fontPanel_ = new QFontDialog(view());
    fontPanel_->setWindowFlag(Qt::Tool);
    fontPanel_->setOption(QFontDialog::NoButtons);
    connect(fontPanel_, &QFontDialog::currentFontChanged, this, &MousePane::changeFont);
  }
  {
    // Setting the panel's font would otherwise emit currentFontChanged, which stores the font
    // again and restarts the preview although the user chose nothing.
    const QSignalBlocker block(fontPanel_);
    fontPanel_->setCurrentFont(font);
  }
  fontPanel_->show();
  fontPanel_->raise();
}

void MousePane::changeFont(const QFont& font) {
  registerGraphicsValueCodecs();
  paneUserDefaults().setArchivedObject(QVariant::fromValue(font), kMouseFont);
  updatePreviewView();
}

void MousePane::updatePreviewView() {
  if (previewView_) previewView_->updateClick();
}

void registerMousePaneBuilder() {
  // The outlets decide more than lookup: nibDidLoad connects the controls it finds there and the
  // destructor releases the colour wells it finds there, so a well left out would miss both.
  ui::registerViewBuilder(QStringLiteral("Mouse"), [](Object*) {
    ui::NibContents nib;
    auto* view = new QWidget;
    view->resize(560, 420);
    auto* form = new QFormLayout(view);
    auto text = [](const char* key) { return localizedString(QString::fromLatin1(key)); };
    // What a Wayland desktop leaves of the pointer; hidden on X11.
    auto* note = new QLabel(view);
    note->setWordWrap(true);
    nib.outlets.insert(QStringLiteral("pointerNote"), note);
    form->addRow(note);
    // The switches in two columns and the colours in one row: the pane, preview included,
    // fits the main window's pane container.
    auto* switchGrid = new QGridLayout;
    QCheckBox* pointer = tiedCheckBox(view, QStringLiteral("captureMousePointer"), text("MousePane_CapturePointer"));
    nib.outlets.insert(QStringLiteral("captureMousePointer"), pointer);
    switchGrid->addWidget(pointer, 0, 0);
    // Each defaults key is also the outlet name of its check box.
    const char* switches[][2] = {{"visualizeMouseClicks", "MousePane_ShowClicks"},
                                 {"visualizeButtonLabels", "MousePane_ShowButtonLabels"},
                                 {"showClickCount", "MousePane_ShowClickCount"},
                                 {"showMouseWheel", "MousePane_ShowWheel"},
                                 {"mouseClickFilled", "MousePane_FilledClicks"}};
    // Place 0 is taken by the pointer switch. The grid fills downwards, three to a column: place 2
    // is row 2 of the first column, place 3 is row 0 of the second, and place 5 ends it at row 2.
    int place = 1;
    for (const auto& [key, label] : switches) {
      QCheckBox* box = tiedCheckBox(view, QString::fromLatin1(key), text(label));
      nib.outlets.insert(QString::fromLatin1(key), box);
      switchGrid->addWidget(box, place % 3, place / 3);
      ++place;
    }
    form->addRow(switchGrid);
    // The shortest duration, 0.1 s, still gives the preview about three ticks.
    QDoubleSpinBox* duration = tiedDoubleSpinBox(view, QStringLiteral("mouseClickDuration"), 0.1, 5.0, 0.1);
    QSpinBox* size = tiedSpinBox(view, QStringLiteral("mouseClickSize"), 5, 100);
    QSpinBox* strength = tiedSpinBox(view, QStringLiteral("mouseClickStrength"), 0, 10);
    nib.outlets.insert(QStringLiteral("mouseClickDuration"), duration);
    nib.outlets.insert(QStringLiteral("mouseClickSize"), size);
    nib.outlets.insert(QStringLiteral("mouseClickStrength"), strength);
    form->addRow(text("MousePane_ClickDuration"), duration);
    form->addRow(text("MousePane_ClickSize"), size);
    form->addRow(text("MousePane_ClickStrength"), strength);
    // The colours a recording draws its clicks and their labels with (the same fallbacks).
    const struct {
      const char* key;
      const char* label;
      Color fallback;
    } colours[] = {{"mouseColorLeft", "MousePane_LeftClickColor", Color::blueColor()},
                   {"mouseColorRight", "MousePane_RightClickColor", Color::redColor()},
                   {"mouseLabelColor", "MousePane_LabelColor", Color::blackColor()}};
    auto* colourRow = new QHBoxLayout;
    for (const auto& c : colours) {
      // The fallback is the colour to use while the key holds none.
      ColorWell* well = tiedColorWell(view, QString::fromLatin1(c.key), c.fallback);
      nib.outlets.insert(QString::fromLatin1(c.key), well);
      auto* label = new QLabel(text(c.label), view);
      label->setBuddy(well);
      colourRow->addWidget(label);
      colourRow->addWidget(well);
      colourRow->addSpacing(12);
    }
    colourRow->addStretch(1);
    form->addRow(colourRow);
    auto* fontButton = new QPushButton(text("MousePane_LabelFont"), view);
    form->addRow(fontButton);
    auto* preview = new MouseClickPreviewView(view);
    preview->setMinimumSize(300, 120);
    form->addRow(preview);
    nib.topLevel = view;
    nib.outlets.insert(QStringLiteral("view"), view);
    nib.outlets.insert(QStringLiteral("fontButton"), fontButton);
    nib.outlets.insert(QStringLiteral("previewView"), preview);
    return nib;
  });
}

}  // namespace tvx
