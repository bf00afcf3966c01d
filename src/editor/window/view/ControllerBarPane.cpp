/*
 * Builds the controller bar from a table of button specs and connects it to its view controller in
 * both directions. A click goes through a weak reference to the controller's buttonClicked(); the
 * controller answers through the ControllerBarView methods, which find the button by its enum
 * value. Registration supplies two parts, a factory for the pane's controller and a builder for
 * its widget, and the builder needs the pane to be in the window controller already.
 */
#include "editor/window/view/ControllerBarPane.h"

#include <QHBoxLayout>

#include "composition/BezierPathAdditions.h"
#include "editor/controls/view/Buttons.h"
#include "editor/controls/view/CompositionTimeDisplay.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/window/view/EditorServices.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/ViewBuilders.h"

namespace tvx {

namespace {

// Segment positions of the joined rows.
constexpr int kMiddle = 1;
constexpr int kLeftEnd = 2;
constexpr int kRightEnd = 3;

// One button of the bar: type is its segment position in a joined row, and image may leave out the
// .png ending.
struct ButtonSpec {
  ControllerBarButton button;
  int type;
  const char* image;
  const char* objectName;
};

// In their order on the bar: the transport row, then the editing rows.
constexpr ButtonSpec kButtons[] = {
    {ControllerBarButton::Beginning, kLeftEnd, "begin", "beginningButton"},
    {ControllerBarButton::StepBack, kMiddle, "step-1", "stepBackButton"},
    {ControllerBarButton::Play, kMiddle, "play", "playButton"},
    {ControllerBarButton::StepForward, kMiddle, "step+1", "stepForwardButton"},
    {ControllerBarButton::End, kRightEnd, "end", "endButton"},
    {ControllerBarButton::SmartZoom, kLeftEnd, "smartZoom.png", "smartZoomButton"},
    {ControllerBarButton::Mute, kRightEnd, "mute.png", "muteButton"},
    {ControllerBarButton::EnableAnimations, kLeftEnd, "toggleAnimationsOnOff.png", "enableAnimationsButton"},
    {ControllerBarButton::AddAnimationMarker, kMiddle, "addAnimationMarker.png", "addAnimationMarkerButton"},
    {ControllerBarButton::Revert, kRightEnd, "revert.png", "revertButton"},
    {ControllerBarButton::Cut, kLeftEnd, "cutTool", "cutButton"},
    {ControllerBarButton::Delete, kRightEnd, "delete", "deleteButton"},
};

// Completes the name where needed: "step-1" loads images/step-1.png, while "mute.png" is used as
// it stands.
Image barImage(QString name) {
  if (!name.endsWith(QLatin1String(".png"))) name += QLatin1String(".png");
  return Image::fromFile(resourcePath(QStringLiteral("images/") + name));
}

}  // namespace

ControllerBarBackgroundView::ControllerBarBackgroundView(QWidget* parent) : PaintedView(parent) {
  // Qt does not clear the background of an opaque widget before painting, so drawRect() has to
  // cover the whole bounds, as its gradient does.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void ControllerBarBackgroundView::drawRect(GraphicsContext& ctx, const Rect&) {
  const Rect b = bounds();
  GraphicsContextScope scope(ctx);
  // The shared ramp puts its first colour at the lowest y: on this plane the bottom edge, so the
  // darker grey comes first and the lighter one ends at the top.
  fillPathWithGradient(Path::withRect(b), Color::calibratedWhite(161.0f / 255), Color::calibratedWhite(212.0f / 255));
  Path top;
  // A line of width 1 is centred on its path, so half a point inwards keeps all of it in the
  // bounds: at height 36 it runs at 35.5 and covers 35 to 36.
  top.moveTo(b.minX(), b.maxY() - 0.5f);
  top.lineTo(b.maxX(), b.maxY() - 0.5f);
  top.setLineWidth(1);
  ctx.setStrokeColor(Color::calibratedWhite(1, 0.4f));
  ctx.strokePath(top);
  Path bottom;
  bottom.moveTo(b.minX(), b.minY() + 0.5f);
  bottom.lineTo(b.maxX(), b.minY() + 0.5f);
  bottom.setLineWidth(1);
  ctx.setStrokeColor(Color::calibratedWhite(0, 0.4f));
  ctx.strokePath(bottom);
}

ControllerBarWidget::ControllerBarWidget(const Ref<CompositionControllerBarViewController>& controller, QWidget* parent)
    : ControllerBarBackgroundView(parent), controller_(controller) {
  setObjectName(QStringLiteral("controllerBar"));
  // The row's buttons do not decide how narrow the editing column may get: a narrow window cuts
  // the bar off at the right instead of growing.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 1, 8, 1);
  row->setSpacing(0);
  // As high as the read-out's background and gloss pictures (34), which it draws at their size.
  display_ = new CompositionTimeDisplay(QSize(150, int(timedisplay::kCellHeight)), this);
  display_->setObjectName(QStringLiteral("segmentDisplay"));
  display_->setFixedSize(150, int(timedisplay::kCellHeight));  // the read-out has no size hint of its own
  row->addWidget(display_);
  row->addSpacing(12);
  for (const ButtonSpec& spec : kButtons) {
    // A left end starts a new group, set off by 10 points except at the first button. SmartZoom
    // also gets a stretch, which shares the spare width equally with the one after the last
    // button: 200 spare points put 100 on each side of the editing rows.
    if (spec.type == kLeftEnd && spec.button != ControllerBarButton::Beginning) row->addSpacing(10);
    if (spec.button == ControllerBarButton::SmartZoom) row->addStretch(1);
    auto* b = new CompositionButton(this);
    b->setObjectName(QString::fromLatin1(spec.objectName));
    b->setButtonType(spec.type);
    b->setImage(barImage(QString::fromLatin1(spec.image)));
    b->setFixedSize(32, 24);
    // A click must leave the keyboard where it is, because the Edit commands go to the pane that
    // holds it.
    b->setFocusPolicy(Qt::NoFocus);
    const ControllerBarButton which = spec.button;
    b->setTarget([this, which](CompositionButton*) {
      // The widget does not keep the controller alive; a click after the controller has gone does
      // nothing.
      if (auto c = controller_.lock()) c->buttonClicked(which);
    });
    buttons_.insert(int(spec.button), b);
    row->addWidget(b);
  }
  row->addStretch(1);
  // The widget is handed over last, so that calls arriving through ControllerBarView find the
  // read-out and the buttons in place.
  controller->setView(this);
}

ControllerBarWidget::~ControllerBarWidget() {
  // Only the widget that is still the controller's view clears it; one that took its place stays
  // connected.
  if (auto c = controller_.lock(); c && c->view() == this) c->setView(nullptr);
}

void ControllerBarWidget::setButtonEnabled(ControllerBarButton b, bool on) {
  // A button value that is not in the table gives a null pointer and is ignored.
  if (auto* button = buttons_.value(int(b))) button->setButtonEnabled(on);
}

void ControllerBarWidget::setAnimationsButtonOn(bool on) {
  if (auto* button = buttons_.value(int(ControllerBarButton::EnableAnimations))) button->setState(on ? 1 : 0);
}

void ControllerBarWidget::setPlayButtonShowsPause(bool pause) {
  // Only the picture changes; the click still reports ControllerBarButton::Play, and telling play
  // from pause is left to the controller.
  if (auto* button = buttons_.value(int(ControllerBarButton::Play)))
    button->setImage(barImage(pause ? QStringLiteral("pause.png") : QStringLiteral("play.png")));
}

void ControllerBarWidget::setTime(double seconds) { display_->setTime(seconds); }

void registerControllerBarPane() {
  registerEditorPaneFactory(EditorPaneKind::ControllerBar, [] { return create<CompositionControllerBarViewController>(); });
  ui::registerViewBuilder(QStringLiteral("CompositionControllerBar"), [](Object* owner) {
    ui::NibContents nib;
    auto* wc = dynamic_cast<CompositionMainWindowController*>(owner);
    auto* pane = wc ? dynamic_cast<CompositionControllerBarViewController*>(wc->pane(EditorPaneKind::ControllerBar)) : nullptr;
    // Without a window controller as owner, or without this pane in it, the builder returns empty
    // contents.
    if (!pane) return nib;
    auto* widget = new ControllerBarWidget(pane->selfAs<CompositionControllerBarViewController>());
    nib.topLevel = widget;
    nib.outlets[QStringLiteral("segmentDisplay")] = widget->segmentDisplay();
    return nib;
  });
}

}  // namespace tvx
