/*
 * Runs a pane's life from loading its view to releasing it, and keeps its labels as tall as their
 * text. init loads the view, lets the pane adjust it and only then watches it for resizes, which
 * lead back to resizeTextFields. That measures each label and shifts its siblings on y-up copies
 * of their frames, writing back only what changed. Three flags guard the order: one load, one
 * release, and no reaction to resizes while labels are being adjusted.
 */
#include "frontend/TavoluxBasePaneController.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QLabel>
#include <cmath>

#include "platform/foundation/Log.h"

namespace tvx {

// ---- label auto-height on y-up frames --------------------------------------------------------------

void resizeFrameToHeightAndMoveFramesBelow(QList<Rect>& frames, int field, float height, bool movesNothing) {
  if (field < 0 || field >= frames.size() || height == 0) return;
  const Rect old = frames[field];
  const float top = old.maxY();
  // Collected before any frame changes, against the old top edge. The comparison is strict, so a
  // view whose top is level with the label's stays where it is.
  QList<int> below;
  if (!movesNothing)
    for (int i = 0; i < frames.size(); ++i)
      if (i != field && frames[i].maxY() < top) below.append(i);
  // A label at y 100 with height 20 has its top at 120. Given height 50, d is 30 and y becomes 70,
  // so the top is still 120, and a view below at y 60 goes to 30.
  const float d = height - old.height();
  frames[field] = Rect(old.x(), old.y() - d, old.width(), height);
  for (int i : below) frames[i].origin.y -= d;
}

Rect frameInSuperview(const QWidget& view) {
  const QRect g = view.geometry();
  // In a parent 240 high, a widget at Qt y 20 with height 20 gets the y-up value 200. A widget
  // without a parent is measured against its own height.
  const int parentHeight = view.parentWidget() ? view.parentWidget()->height() : g.height();
  return {float(g.x()), float(parentHeight - g.y() - g.height()), float(g.width()), float(g.height())};
}

void setFrameInSuperview(QWidget& view, const Rect& frame) {
  // The same flip in reverse, rounded to whole pixels because widget geometry holds integers.
  const int parentHeight = view.parentWidget() ? view.parentWidget()->height() : qRound(frame.height());
  const int h = qRound(frame.height());
  view.setGeometry(qRound(frame.x()), parentHeight - qRound(frame.y()) - h, qRound(frame.width()), h);
}

namespace {

// The widgets directly inside `parent`, in the order they were added (the subview order).
QList<QWidget*> subviews(const QWidget& parent) {
  QList<QWidget*> out;
  for (QObject* child : parent.children())
    if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) out.append(w);
  return out;
}

// Where the label draws its text inside its bounds.
QRectF drawingRect(const QLabel& label) {
  const int m = label.margin();
  return QRectF(label.contentsRect().adjusted(m, m, -m, -m));
}

}  // namespace

// ---- the pane ---------------------------------------------------------------------------------------

TavoluxBasePaneController::TavoluxBasePaneController(QObject* parent) : QObject(parent) {}

TavoluxBasePaneController::~TavoluxBasePaneController() {
  // Virtual calls from a base destructor reach only the base versions, so a pane with its own
  // removeObservers must have run releasePane before this point.
  releasePane();
  // The pointer is guarded: if a parent widget has already deleted the view it is null, and
  // deleting null does nothing.
  delete view_.data();
}

void TavoluxBasePaneController::init() {
  if (loaded_) return;
  loaded_ = true;
  view_ = loadView();
  nibDidLoad();
  installObservers();
  // Installed last, so resizes made by nibDidLoad or installObservers do not call
  // contentViewFrameDidChange on a pane still being set up.
  if (view_) view_->installEventFilter(this);
}

QWidget* TavoluxBasePaneController::loadView() {
  const QString name = nibName();
  if (name.isEmpty()) return nullptr;
  std::optional<ui::NibContents> contents = ui::loadNibNamed(name, nullptr);
  if (!contents) return nullptr;
  nib_ = *contents;
  return nib_.topLevel;
}

void TavoluxBasePaneController::releasePane() {
  // A pane that was never initialised has nothing to undo, so removeObservers never runs without
  // an earlier installObservers.
  if (released_ || !loaded_) return;
  released_ = true;
  removeObservers();
  if (view_) view_->removeEventFilter(this);
  nib_.outlets.clear();
  nib_.topLevel = nullptr;  // the view itself, deleted with the pane
}

QString TavoluxBasePaneController::nibName() const {
  logLine(QStringLiteral("TavoluxBasePaneController: TavoluxBasePane nibName is supposed to be overwritten"));
  return {};
}

bool TavoluxBasePaneController::isValidRequestForSendType(const QString&, const QString&) { return false; }

bool TavoluxBasePaneController::writeSelectionToPasteboard(QMimeData*, const QStringList&) { return false; }

bool TavoluxBasePaneController::acceptsPreviewPanelControl(PreviewPanel*) { return false; }

bool TavoluxBasePaneController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::Resize && !adjusting_) contentViewFrameDidChange();
  return QObject::eventFilter(watched, event);
}

void TavoluxBasePaneController::resizeTextFields() {
  if (!view_) return;
  adjusting_ = true;
  // The labels are handled one after another, each starting from the geometry the earlier ones
  // left, so the shifts of several growing labels add up.
  for (QWidget* child : subviews(*view_))
    if (auto* label = qobject_cast<QLabel*>(child))
      resizeTextFieldToHeightAndMoveViewsBelowBy(*label, requiredSizeForTextField(*label).height);
  adjusting_ = false;
}

// Without margins or a frame, a label 440 wide and 20 high has 438 available and wraps at 436. If
// the text then needs 34, the result is 20 + 34 - 20 = 34. Empty text counts as 0, which for such
// a label gives height 0, and the resize steps take that as "leave it alone".
Size TavoluxBasePaneController::requiredSizeForTextField(const QLabel& field) {
  const QRectF d = drawingRect(field);
  const qreal available = d.width() - 2;
  // A head indent of 2 on every line takes 2 more points of the width.
  const qreal lineWidth = std::max<qreal>(1, available - 2);
  int flags = int(field.alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop;
  if (field.wordWrap()) flags |= Qt::TextWordWrap;
  const QFontMetricsF metrics(field.font());
  const qreal textHeight =
      field.text().isEmpty() ? 0 : std::ceil(metrics.boundingRect(QRectF(0, 0, lineWidth, 9999), flags, field.text()).height());
  return Size(float(field.width()), float(field.height() + textHeight - d.height()));
}

void TavoluxBasePaneController::resizeTextFieldToHeightAndMoveViewsBelowBy(QLabel& field, float height) {
  QWidget* parent = field.parentWidget();
  if (!parent || height == 0) return;
  const QList<QWidget*> views = subviews(*parent);
  const int index = int(views.indexOf(&field));
  if (index < 0) return;
  QList<Rect> frames;
  for (QWidget* v : views) frames.append(frameInSuperview(*v));
  // Kept for comparison, so untouched views get no setGeometry call and no rounding.
  const QList<Rect> before = frames;
  resizeFrameToHeightAndMoveFramesBelow(frames, index, height,
                                        field.property("tag").toInt() == kLabelMovesNothingTag);
  for (int i = 0; i < views.size(); ++i)
    if (!(frames[i] == before[i])) setFrameInSuperview(*views[i], frames[i]);
}

// ---- the pane classes by name ------------------------------------------------------------------------

namespace {
QHash<QString, PaneFactory>& paneClasses() {
  // Built on first use, so a registration that runs during static initialisation of another source
  // file finds a ready table.
  static QHash<QString, PaneFactory> table;
  return table;
}
}  // namespace

void registerPaneClass(const QString& className, PaneFactory factory) {
  paneClasses().insert(className, std::move(factory));
}

bool isPaneClassRegistered(const QString& className) { return paneClasses().contains(className); }

std::unique_ptr<TavoluxBasePaneController> makePaneOfClass(const QString& className) {
  const auto it = paneClasses().constFind(className);
  // An empty factory counts as not registered here, although isPaneClassRegistered answers YES for
  // its name.
  if (it == paneClasses().constEnd() || !*it) {
    logLine(QStringLiteral("No pane class named '%1'").arg(className));
    return nullptr;
  }
  return (*it)();
}

}  // namespace tvx
