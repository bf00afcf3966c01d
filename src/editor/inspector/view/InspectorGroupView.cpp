/*
 * Shows one collapsible group of the inspector: a painted title bar with a disclosure triangle and
 * optional buttons, above a content widget. The geometry object works out the sizes with y
 * pointing up, as the drawing does, and toWidgetRect turns its rectangles into Qt's coordinates.
 * Collapsing, expanding and fitting to the content change the geometry first, then resize the
 * widget and place the children again. The delegate is told of a collapse or expansion after the
 * resize, and the buttons pass their actions on to the group's controller.
 */
#include "editor/inspector/view/InspectorGroupView.h"

#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QToolButton>

#include "clips/CompositionAudioTrackObject.h"
#include "composition/BezierPathAdditions.h"
#include "editor/inspector/view/InspectorGroupViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/graphics/Fonts.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/Shadow.h"

namespace tvx {

namespace {

QIcon iconNamed(const QString& name) {
  return QIcon(resourcePath(QStringLiteral("images/%1.png").arg(name)));
}

QToolButton* smallRecessedButton(QWidget* parent, const QString& imageName) {
  auto* b = new QToolButton(parent);
  b->setAutoRaise(true);
  // Without this a click on the button could take the keyboard focus from a text field being
  // edited.
  b->setFocusPolicy(Qt::NoFocus);
  b->setToolButtonStyle(Qt::ToolButtonIconOnly);
  b->setIcon(iconNamed(imageName));
  b->setIconSize(QSize(14, 14));
  return b;
}

}  // namespace

// The starting size is taken from the content as it is now, so the content must already have its
// final size. Null content counts as 0 by 0.
InspectorGroupView::InspectorGroupView(QWidget* content, const QString& title,
                                       CompositionObjectPropertiesViewController* inspector,
                                       InspectorGroupViewController* groupViewController, bool expanded, int options,
                                       QWidget* parent)
    : PaintedView(parent),
      title_(title),
      geometry_(Size(content ? float(content->width()) : 0, content ? float(content->height()) : 0), expanded),
      options_(options),
      inspector_(inspector),
      groupViewController_(groupViewController),
      content_(content),
      expanded_(expanded) {
  // Qt then skips erasing the background, so drawRect must cover the whole dirty area itself; it
  // does so with white.
  setAttribute(Qt::WA_OpaquePaintEvent);
  triangle_ = new QToolButton(this);
  triangle_->setObjectName(QStringLiteral("triangleButton"));
  triangle_->setAutoRaise(true);
  triangle_->setCheckable(true);
  triangle_->setChecked(expanded);
  triangle_->setFocusPolicy(Qt::NoFocus);
  triangle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
  triangle_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
  connect(triangle_, &QToolButton::clicked, this, [this] { disclosureButtonClicked(); });

  // A button whose option bit is not set is not created, so the code that uses these pointers
  // checks them first.
  if (options & inspector::kOptionMaskButton) {
    maskButton_ = smallRecessedButton(this, QStringLiteral("EditMask"));
    maskButton_->setObjectName(QStringLiteral("setEffectMaskButton"));
    connect(maskButton_, &QToolButton::clicked, this, [this] { setEffectMask(); });
  }
  if (options & inspector::kOptionCenterButton) {
    centerButton_ = smallRecessedButton(this, QStringLiteral("EditCenter"));
    centerButton_->setObjectName(QStringLiteral("setEffectCenterButton"));
    connect(centerButton_, &QToolButton::clicked, this, [this] { setEffectCenter(); });
  }
  if (options & inspector::kOptionPresetsPullDown) {
    presetsButton_ = smallRecessedButton(this, QStringLiteral("AudioPresets"));
    presetsButton_->setObjectName(QStringLiteral("setAudioPresetsPopUpButton"));
    // A press opens the menu directly, which is why no click handler is connected here. The menu
    // itself comes with setPresets.
    presetsButton_->setPopupMode(QToolButton::InstantPopup);
    presetsButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
  }
  if (content_) {
    // Qt hides a widget when its parent changes, so the visibility has to be set after this call.
    content_->setParent(this);
    content_->setVisible(expanded);
  }
  // The content was added later and would lie above the triangle.
  triangle_->raise();
  resize(int(geometry_.width()), int(geometry_.height()));
  // A widget that is not yet shown gets its resize event later, so the children are placed here
  // directly.
  placeChildren();
}

InspectorGroupView::~InspectorGroupView() {
  // The controller must not keep a pointer to a view that is gone.
  if (groupViewController_) groupViewController_->setGroupView(nullptr);
}

QRect InspectorGroupView::toWidgetRect(const Rect& r) const {
  // Turns a y-up rectangle into Qt's y-down one. In a view 100 high, a rectangle with y 80 and
  // height 20 touches the top edge: 100 - (80 + 20) = 0.
  return QRect(qRound(r.x()), qRound(float(height()) - (r.y() + r.height())), qRound(r.width()), qRound(r.height()));
}

void InspectorGroupView::placeChildren() {
  // Uses the widget's real size rather than the stored geometry, so it must run after each resize.
  const float w = float(width()), h = float(height());
  triangle_->setGeometry(toWidgetRect(geometry_.triangleFrame()));
  const inspector::ButtonRow row = inspector::buttonRow(w, h, options_);
  if (maskButton_ && row.mask) maskButton_->setGeometry(toWidgetRect(*row.mask));
  if (centerButton_ && row.center) centerButton_->setGeometry(toWidgetRect(*row.center));
  if (presetsButton_ && row.presets) presetsButton_->setGeometry(toWidgetRect(*row.presets));
  // The content fills the view under the title bar and follows its width.
  if (content_) content_->setGeometry(0, int(kTitleBarHeight), width(), content_->height());
}

void InspectorGroupView::resizeEvent(QResizeEvent* event) {
  // Only the width is taken over. The height in the geometry belongs to collapsing, expanding and
  // fitting to the content.
  geometry_.setWidth(float(event->size().width()));
  PaintedView::resizeEvent(event);
  placeChildren();
}

void InspectorGroupView::setHeight(float h) {
  resize(width(), int(std::lround(h)));
  placeChildren();
  update();
}

void InspectorGroupView::setContentView(QWidget* view) {
  // The old content is let go, not deleted, and has no parent afterwards, so its holder must
  // delete it.
  if (content_ && content_ != view) content_->setParent(nullptr);
  content_ = view;
  if (view) {
    view->setParent(this);
    view->setVisible(isExpanded());
    triangle_->raise();
  }
  // This gives the content the view's width but leaves the view's height alone. Call
  // adjustToContentViewSize afterwards to fit the height to the new content.
  placeChildren();
}

void InspectorGroupView::adjustToContentViewSize() {
  if (!content_) return;
  geometry_.adjustToContentSize(Size(float(content_->width()), float(content_->height())));
  resize(int(geometry_.width()), int(geometry_.height()));
  placeChildren();
}

void InspectorGroupView::collapseView() {
  // The view has its new height before the delegate is called, so the delegate can lay out the
  // stack from it. The flag expanded_ still has its old value then; disclosureButtonClicked flips
  // it afterwards.
  geometry_.collapse();
  setHeight(geometry_.height());
  if (delegate_) delegate_->viewCollapsed(this);
  if (content_) content_->hide();
}

void InspectorGroupView::expandView() {
  geometry_.expand();
  setHeight(geometry_.height());
  if (delegate_) delegate_->viewExpanded(this);
  if (content_) content_->show();
}

void InspectorGroupView::disclosureButtonClicked() {
  if (!expanded_)
    expandView();
  else
    collapseView();
  expanded_ = !expanded_;
  // Qt has already toggled the checkable button on a click. Setting it from expanded_ keeps the
  // two in step.
  triangle_->setChecked(expanded_);
  triangle_->setArrowType(expanded_ ? Qt::DownArrow : Qt::RightArrow);
  update();
}

void InspectorGroupView::setEffectMask() {
  if (groupViewController_) groupViewController_->editMask();
}

void InspectorGroupView::setEffectCenter() {
  if (groupViewController_) groupViewController_->editCenter();
}

void InspectorGroupView::setPresets(const QVariantList& presets) {
  presetMenu_ = std::make_unique<inspector::PresetMenu>(presets);
  if (!presetsButton_) return;
  delete presetsMenu_;
  presetsMenu_ = new QMenu(presetsButton_);
  const auto& items = presetMenu_->items();
  // Item 0 gets no action, so item 1 becomes action 0. The lambda passes on the item index, which
  // presetChosen translates into a preset number.
  for (int i = 1; i < items.size(); ++i) {
    QAction* a = presetsMenu_->addAction(items[i].title);
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this, i] { presetChosen(i); });
  }
  presetsButton_->setMenu(presetsMenu_);
}

void InspectorGroupView::checkPresetAtIndex(int index) {
  if (!presetMenu_) return;
  presetMenu_->checkPresetAtIndex(index);
  // The index counts actions from 0, so 0 is item 1 of the loop in setPresets. An index outside
  // the menu checks no action.
  if (presetsMenu_ && index >= 0 && index < presetsMenu_->actions().size())
    presetsMenu_->actions().at(index)->setChecked(true);
}

void InspectorGroupView::presetChosen(int item) {
  if (!presetMenu_) return;
  const std::optional<int> number = presetMenu_->presetNumberOfItem(item);
  if (!number) return;
  if (groupViewController_) {
    if (auto clip = groupViewController_->currentObjectAs<CompositionAudioTrackObject>())
      clip->setPresetForUnitAtIndex(*number, unsigned(std::max(0, contextTag_)));
  }
  // Posted for each item with a preset number, even when the current object is not an audio track.
  NotificationCenter::defaultCenter().post(kEffectPresetChangedNotification, nullptr);
}

bool InspectorGroupView::titleBarClicked(QPointF widgetPoint) {
  // The point is kept even when it lies outside the title bar. performVerticalDrag measures from
  // it, so this must run first.
  pointOfMouseDown_ = toYUp(widgetPoint);
  return geometry_.titleBarContains(pointOfMouseDown_);
}

void InspectorGroupView::performVerticalDrag(QPointF widgetPoint) {
  const Point p = toYUp(widgetPoint);
  // Only the vertical position changes; the group stays in its column.
  move(x(), int(std::lround(inspector::verticalDragOriginY(float(y()), pointOfMouseDown_.y, p.y))));
}

void InspectorGroupView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) titleBarClicked(event->position());
  PaintedView::mousePressEvent(event);
}

void InspectorGroupView::drawRect(GraphicsContext& ctx, const Rect& dirty) {
  const float w = float(width()), h = float(height());
  ctx.setFillColor(Color::whiteColor());
  ctx.fillRect(dirty);
  // With y pointing up, the title bar at the top edge starts at h - kTitleBarHeight.
  const Rect bar(0, h - kTitleBarHeight, w, kTitleBarHeight);
  fillPathWithGradient(Path::withRect(bar), Color::calibratedWhite(217.0f / 255, 1),
                       Color::calibratedWhite(237.0f / 255, 1));
  // This grey is half transparent, so the lines are blended over the bar. The lower line separates
  // the bar from the content and is left out when there is none showing.
  ctx.setFillColor(Color::deviceWhite(0.6f, 0.5f));
  if (isExpanded()) ctx.fillRect(Rect(0, h - kTitleBarHeight, w, 1), CompositingOperation::SourceOver);
  ctx.fillRect(Rect(0, h - 1, w, 1), CompositingOperation::SourceOver);
  QFont font = systemFontOfSize(12);
  font.setBold(true);
  const Size text = GraphicsContext::sizeOfText(title_, font);
  // Restores the state at the end, so the shadow applies to the title alone.
  GraphicsStateSaver saved(ctx);
  ctx.setShadow(Shadow{Size(0, -1.5f), 1, Color::calibratedWhite(1, 0.8f)});
  // The title is centred in the bar: with a bar 20 high and text 14 high it would start 3 above
  // the bar's lower edge.
  ctx.drawText(title_, font, Color::calibratedWhite(0, 1),
               Point(30, (kTitleBarHeight - text.height) * 0.5f + (h - kTitleBarHeight)));
}

}  // namespace tvx
