/*
 * Fills three inspector windows with their controls and drives the button and search field that
 * open the first of them. A window's registerNib stores a builder under a name; the builder makes
 * the widgets and hands the window a pointer to its control, and initWithOriginPoint fails when
 * that pointer is still null after the base class has run. In the overview, text from the search
 * field goes through the list to the table model, and table selections go through the list to the
 * editor. Controls are set to their first values before their change signals are connected, so
 * opening a window writes nothing back.
 */
#include "editor/popovers/view/EditorPopovers.h"

#include <QAbstractTableModel>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "composition/CompositionBaseObject.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/Helpers.h"
#include "editor/controls/view/Controls.h"
#include "editor/popovers/view/PopoverSupport.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/ScreenCoordinates.h"

namespace tvx {

// ---- the objects overview ----------------------------------------------------------------------

// The arranged rows of the overview's list as a table: name, start, kind. It keeps the rows it
// shows, so that a new filter result reaches the table as the rows that left and came (as a
// filtering proxy model reports them) and an unchanged result as nothing.
class ObjectsOverviewModel : public QAbstractTableModel {
 public:
  // The list is held by reference while shown_ is a copy, so the controller must assign its list
  // before it builds the model.
  ObjectsOverviewModel(const ObjectsOverviewList& list, QObject* parent)
      : QAbstractTableModel(parent), list_(list), shown_(list.arranged()) {}
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(shown_.size()); }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }
  // Rows are looked up through shown_, not through the list's arranged rows, because the list may
  // already hold a new filter result that the table has not been told about.
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
    const ObjectsOverviewRow& row = list_.rows()[shown_[index.row()]];
    switch (index.column()) {
      case 0: return row.name;
      case 1: return row.startTime;
      default: return row.kind;
    }
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* keys[] = {"ObjectsOverview_Name", "ObjectsOverview_Start", "ObjectsOverview_Kind"};
    return section >= 0 && section < 3 ? localizedString(QString::fromLatin1(keys[section])) : QVariant();
  }
  // Follows the list's arranged rows. Both the old and the new rows keep the order by start, so
  // the rows that left are removed (runs from the end) and then the new ones inserted in place.
  void follow() {
    const QList<qsizetype>& next = list_.arranged();
    if (next == shown_) return;
    // Indexed by position in rows(), not by table row, so that testing whether a shown row stays
    // takes one lookup.
    std::vector<char> kept(size_t(list_.rows().size()), 0);
    for (qsizetype i : next) kept[size_t(i)] = 1;
    for (qsizetype r = shown_.size() - 1; r >= 0;) {
      if (kept[size_t(shown_[r])]) {
        --r;
        continue;
      }
      // Finds a whole run to remove at once. With shown_ 2, 0, 1, 3 and next 2, 3, last is 2 and r
      // stops at 0, so table rows 1 to 2 go. Working from the end keeps the smaller row numbers
      // valid.
      const qsizetype last = r;
      while (r >= 0 && !kept[size_t(shown_[r])]) --r;
      // Qt requires the begin call before the data changes and the end call after it; the last row
      // number is inclusive.
      beginRemoveRows({}, int(r + 1), int(last));
      shown_.remove(r + 1, last - r);
      endRemoveRows();
    }
    // By now shown_ holds only rows that are also in next, in the same order, so one walk over
    // both lists finds the gaps.
    qsizetype at = 0;
    for (qsizetype i = 0; i < next.size();) {
      if (at < shown_.size() && shown_[at] == next[i]) {
        ++at, ++i;
        continue;
      }
      // Collects new rows up to the next one already shown. With shown_ 2, 3 and next 2, 0, 1, 3,
      // the run starts at i = 1 with at = 1 and ends at i = 3, so table rows 1 to 2 are inserted.
      const qsizetype first = i;
      while (i < next.size() && !(at < shown_.size() && shown_[at] == next[i])) ++i;
      beginInsertRows({}, int(at), int(at + (i - first) - 1));
      for (qsizetype k = first; k < i; ++k) shown_.insert(at + (k - first), next[k]);
      endInsertRows();
      // Steps past the inserted run, so that at again points to the old row that next[i] has to
      // match (3 in the example).
      at += i - first;
    }
  }

 private:
  const ObjectsOverviewList& list_;
  QList<qsizetype> shown_;
};

void CompositionObjectsOverviewInspectorWindowController::registerNib() {
  // The static's initialiser runs once, so repeated calls, one for each window that opens,
  // register the builder a single time.
  static const bool registered = [] {
    PXInspectorWindow::registerNib(QStringLiteral("ObjectsOverview"), [](PXInspectorWindow& owner) {
      auto* root = new QWidget;
      root->resize(360, 240);
      auto* layout = new QVBoxLayout(root);
      layout->setContentsMargins(10, 22, 10, 10);
      auto* table = new AquaSelectionTableView(root);
      table->setObjectName(QStringLiteral("objectsTableView"));
      table->setSelectionBehavior(QAbstractItemView::SelectRows);
      table->setSelectionMode(QAbstractItemView::ExtendedSelection);
      table->setEditTriggers(QAbstractItemView::NoEditTriggers);
      // The table takes no focus on a click, which leaves the keyboard with the search field.
      table->setFocusPolicy(Qt::NoFocus);
      table->verticalHeader()->hide();
      table->horizontalHeader()->setStretchLastSection(true);
      // An opaque list: redrawing it for each keystroke does not redraw the pop-over's
      // translucent background behind it.
      table->setAutoFillBackground(true);
      table->viewport()->setAutoFillBackground(true);
      table->viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
      layout->addWidget(table);
      // The builder receives the base type; the cast makes sure that only a window of this class
      // gets the table pointer.
      if (auto* w = qobject_cast<CompositionObjectsOverviewInspectorWindowController*>(&owner)) w->tableView_ = table;
      return root;
    });
    return true;
  }();
  (void)registered;
}

CompositionObjectsOverviewInspectorWindowController::~CompositionObjectsOverviewInspectorWindowController() = default;

// Answers false without a container, or when the base class fails or no table was built. A
// container without a document is accepted: the window controller is then null and the overview
// opens with nothing selected.
bool CompositionObjectsOverviewInspectorWindowController::initWithOriginPoint(
    Point origin, int direction, const Ref<CompositionObjectsContainer>& container, QLineEdit* searchField) {
  if (!container) return false;
  registerNib();
  const auto document = container->document();
  if (!PXInspectorWindow::initWithOriginPoint(origin, direction, document.get()) || !tableView_) return false;
  container_ = container;
  const auto wc = document ? std::dynamic_pointer_cast<CompositionMainWindowController>(
                                 document->compositionMainWindowController())
                           : nullptr;
  windowController_ = wc;
  list_ = ObjectsOverviewList(*container, wc ? wc->selectedObjects() : QList<Ref<CompositionBaseObject>>{});
  model_ = new ObjectsOverviewModel(list_, this);
  tableView_->setModel(model_);
  inspectorContentView()->setDrawsCloseWidget(true);
  searchField_ = searchField;
  if (searchField) {
    connect(searchField, &QLineEdit::textChanged, this, &CompositionObjectsOverviewInspectorWindowController::setFilter);
    // textChanged reports later edits only, so text already in the field has to be applied here.
    if (!searchField->text().isEmpty()) setFilter(searchField->text());
  }
  // Runs before the connection below, so that showing the editor's present selection does not
  // count as a choice by the user.
  showSelection();
  connect(tableView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &CompositionObjectsOverviewInspectorWindowController::tableSelectionChanged);
  return true;
}

void CompositionObjectsOverviewInspectorWindowController::setFilter(const QString& value) {
  list_.setFilter(value);
  model_->follow();
  if (!list_.selectedArranged().isEmpty()) showSelection();
}

void CompositionObjectsOverviewInspectorWindowController::showSelection() {
  // select() emits selectionChanged before it returns; the flag makes tableSelectionChanged ignore
  // that call, which would otherwise send the selection back to the editor.
  reloading_ = true;
  QItemSelection selection;
  for (qsizetype row : list_.selectedArranged())
    selection.select(model_->index(int(row), 0), model_->index(int(row), model_->columnCount() - 1));
  // ClearAndSelect replaces whatever the table had selected, so rows missing from the list's
  // selection lose their highlight.
  tableView_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  reloading_ = false;
}

void CompositionObjectsOverviewInspectorWindowController::tableSelectionChanged() {
  if (reloading_) return;
  // The order in which Qt returns the selected rows does not matter, since choose() answers the
  // objects in arranged order.
  QList<qsizetype> rows;
  for (const QModelIndex& index : tableView_->selectionModel()->selectedRows()) rows.append(index.row());
  chooseRows(rows);
}

void CompositionObjectsOverviewInspectorWindowController::chooseRows(const QList<qsizetype>& rows) {
  const auto objects = list_.choose(rows);
  // An empty choice leaves the editor's selection alone.
  if (objects.isEmpty()) return;
  // The window controller is held weakly; once it is gone, the choice still changes the list but
  // reaches no editor.
  if (auto wc = windowController_.lock()) wc->setSelectedObjects(objects, true);
  // When the table's own signal led here, the table already shows the choice. A direct call from
  // elsewhere has another sender or none, and the table must be brought into line.
  if (sender() != tableView_->selectionModel()) showSelection();
}

void CompositionObjectsOverviewInspectorWindowController::closeCurrentInspector(QObject* sender) {
  // Both sources are cut off before the base class closes the window, so neither a selection
  // change nor typing can call into it during or after closing. The search field belongs to the
  // editor window and lives on.
  if (tableView_ && tableView_->selectionModel()) tableView_->selectionModel()->disconnect(this);
  if (searchField_) searchField_->disconnect(this);
  PXInspectorWindow::closeCurrentInspector(sender);
}

// ---- the audio scaling pop-over ----------------------------------------------------------------

void AudioScalingPopupWindow::registerNib() {
  static const bool registered = [] {
    PXInspectorWindow::registerNib(QStringLiteral("AudioScalingInspector"), [](PXInspectorWindow& owner) {
      auto* root = new QWidget;
      root->resize(220, 56);
      auto* layout = new QVBoxLayout(root);
      layout->setContentsMargins(12, 22, 12, 8);
      auto* slider = new QSlider(Qt::Horizontal, root);
      slider->setObjectName(QStringLiteral("extentSlider"));
      // QSlider works in whole numbers, so an extent from 0 to 1 is spread over kSliderSteps
      // steps, each 0.001 wide.
      slider->setRange(0, kSliderSteps);
      layout->addWidget(slider);
      if (auto* w = qobject_cast<AudioScalingPopupWindow*>(&owner)) w->slider_ = slider;
      return root;
    });
    return true;
  }();
  (void)registered;
}

bool AudioScalingPopupWindow::initWithOriginPoint(Point origin, bool fromRight,
                                                  const Ref<CompositionObjectsContainer>& container) {
  if (!container) return false;
  registerNib();
  container_ = container;
  const auto document = container->document();
  // The overload taking an int direction maps 3 to fromRight and every other value to false, so
  // only 3 and 4 ever reach the base class.
  if (!PXInspectorWindow::initWithOriginPoint(origin, fromRight ? 3 : 4, document.get()) || !slider_) return false;
  inspectorContentView()->setDrawsCloseWidget(true);
  // An audio scale of 0.25 gives an extent of 0.75 and slider position 750. Rounding matters
  // because a float product just under 750 would be cut to 749. Setting the value before
  // connecting keeps this rounding from being written to the container.
  slider_->setValue(int(std::lround(extent() * kSliderSteps)));
  connect(slider_, &QSlider::valueChanged, this, [this](int v) { setExtent(float(v) / float(kSliderSteps)); });
  return true;
}

// Reads the scale from the container each time instead of caching it; 0 when the container is
// gone.
float AudioScalingPopupWindow::extent() const {
  const auto c = container_.lock();
  return c ? 1.0f - c->audioExtentScale() : 0.0f;
}

// Does nothing once the container is gone, so the slider may still be moved then.
void AudioScalingPopupWindow::setExtent(float v) {
  if (auto c = container_.lock()) c->setAudioExtentScale(1.0f - v);
}

// ---- the trim duration read-out ----------------------------------------------------------------

void ClipDragDurationInspectorWindow::registerNib() {
  static const bool registered = [] {
    PXInspectorWindow::registerNib(QStringLiteral("ClipDragDurationInspector"), [](PXInspectorWindow& owner) {
      auto* root = new QWidget;
      root->resize(110, 24);
      auto* field = new QLabel(root);
      field->setObjectName(QStringLiteral("durationTextField"));
      field->setGeometry(0, 0, 110, 24);
      field->setAlignment(Qt::AlignCenter);
      field->setStyleSheet(QStringLiteral("color: black; background: transparent"));
      if (auto* w = qobject_cast<ClipDragDurationInspectorWindow*>(&owner)) w->durationTextField_ = field;
      return root;
    });
    return true;
  }();
  (void)registered;
}

bool ClipDragDurationInspectorWindow::initWithOriginPoint(Point origin, int direction) {
  registerNib();
  // The label is checked only after the base class has succeeded, since the builder is what sets
  // it.
  return PXInspectorWindow::initWithOriginPoint(origin, direction) && durationTextField_;
}

PXSemiTransparentWindowContentView* ClipDragDurationInspectorWindow::makeContentView(int direction) {
  return new PXSemiTransparentWindowContentView(this, direction);
}

void ClipDragDurationInspectorWindow::setDuration(double seconds) {
  if (durationTextField_) durationTextField_->setText(hoursMinutesSecondsFramesFromTime(seconds));
}

// ---- the button and search field of the editor window -----------------------------------------

namespace {
// Length of the fade between button and search field, in milliseconds.
constexpr int kSwapMs = 200;

// Reuses the widget's effect from one animation frame to the next; the widget owns it, and setting
// a new one would delete the old.
void setOpacity(QWidget* w, qreal opacity) {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(w);
    w->setGraphicsEffect(effect);
  }
  effect->setOpacity(opacity);
}
}  // namespace

ObjectsOverviewControls::ObjectsOverviewControls(const Ref<CompositionMainWindowController>& windowController,
                                                 QWidget* parent)
    : QWidget(parent), windowController_(windowController) {
  setObjectName(QStringLiteral("objectsOverviewControls"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  button_ = new QToolButton(this);
  button_->setObjectName(QStringLiteral("objectsOverviewButton"));
  button_->setText(localizedString(QStringLiteral("ObjectsOverview_Button")));
  button_->setFocusPolicy(Qt::NoFocus);
  searchField_ = new QLineEdit(this);
  searchField_->setObjectName(QStringLiteral("objectsSearchField"));
  searchField_->setPlaceholderText(localizedString(QStringLiteral("ObjectsOverview_Search")));
  searchField_->setClearButtonEnabled(true);
  searchField_->setFixedWidth(180);
  searchField_->hide();
  layout->addWidget(button_);
  layout->addWidget(searchField_);
  connect(button_, &QToolButton::clicked, this, &ObjectsOverviewControls::showObjectsOverview);
}

ObjectsOverviewControls::~ObjectsOverviewControls() {
  // The overview is created on the window, not on these controls, so it can outlive them; its
  // closed signal must not arrive here afterwards.
  if (overview_) overview_->disconnect(this);
}

void ObjectsOverviewControls::showObjectsOverview() {
  // The flag, not the overview_ pointer, guards against a second overview, because it is already
  // set while the first is being created.
  if (searchWindowVisible_) return;
  const auto wc = windowController_.lock();
  const auto container = wc ? wc->container() : nullptr;
  if (!container) return;
  const Point origin = screen::fromQt(button_->mapToGlobal(button_->rect().center()));
  // Must be set before startSwap(), which reads it to choose the direction of the fade.
  searchWindowVisible_ = true;
  searchField_->show();
  startSwap();
  overview_ = PXInspectorWindow::create<CompositionObjectsOverviewInspectorWindowController>(
      window(), origin, 2, container, searchField_);
  // Creation failed: the flag goes back and a second swap replaces the one just started, so that
  // the button returns.
  if (!overview_) {
    searchWindowVisible_ = false;
    startSwap();
    return;
  }
  connect(overview_, &PXInspectorWindow::closed, this, &ObjectsOverviewControls::objectsOverviewClosed);
  overview_->addAsChildToWindow(window());
}

void ObjectsOverviewControls::objectsOverviewClosed() {
  // Cleared before startSwap(), so that the fade runs back towards the button.
  searchWindowVisible_ = false;
  if (overview_) overview_->disconnect(this);
  overview_ = nullptr;
  startSwap();
}

void ObjectsOverviewControls::startSwap() {
  // The button fades out and the search field in while the overview opens, and back at closing.
  if (swap_) swap_->stop();
  // animationDidEnd() leaves one of the two hidden, so both have to be shown again for the fade to
  // be seen. A swap stopped early does not emit finished, so its end step does not run.
  button_->show();
  searchField_->show();
  auto* animation = new QVariantAnimation(this);
  animation->setDuration(kSwapMs);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  // Copied into the handler, so that a running fade keeps its direction even if the flag changes.
  const bool opening = searchWindowVisible_;
  connect(animation, &QVariantAnimation::valueChanged, this, [this, opening](const QVariant& v) {
    const qreal f = v.toReal();
    // The two opacities add up to 1: when opening, f = 0.25 gives the field 0.25 and the button
    // 0.75.
    setOpacity(searchField_, opening ? f : 1 - f);
    setOpacity(button_, opening ? 1 - f : f);
  });
  connect(animation, &QVariantAnimation::finished, this, &ObjectsOverviewControls::animationDidEnd);
  swap_ = animation;
  // The animation deletes itself when it stops; swap_ is a QPointer and turns null with it.
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ObjectsOverviewControls::animationDidEnd() {
  // Hides the widget that has faded out, since at zero opacity it would still take up room in the
  // layout and accept clicks.
  if (searchWindowVisible_) {
    button_->hide();
    searchField_->show();
    window()->activateWindow();
    window()->raise();
    // The overview, a child window, stays in front of the editor window.
    if (overview_) overview_->raise();
    // Comes after the window has been activated, so that typing goes straight into the filter.
    searchField_->setFocus(Qt::OtherFocusReason);
    searchField_->update();
  } else {
    searchField_->hide();
    button_->show();
  }
}

}  // namespace tvx
