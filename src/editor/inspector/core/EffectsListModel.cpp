/*
 * Keeps a copy of one state's effect list as table rows and turns row removals and drag reordering
 * into edits of that state. setState observes the state's "effects"; a change there, like a
 * completed edit made here, ends in reload, which replaces the whole copy in a model reset. Edits
 * go through the sound clip when it owns the state, otherwise through StateEffects. A drag takes
 * an effect's name out in mimeData, and dropMimeData brings it back to moveEffect.
 */
#include "editor/inspector/core/EffectsListModel.h"

#include <QMimeData>

#include "clips/CompositionAudioTrackObject.h"
#include "clips/Effects.h"
#include "clips/EffectsState.h"
#include "composition/CompositionBaseState.h"
#include "editor/pasteboard/core/EditorPasteboardTypes.h"

namespace tvx::inspector {

namespace {
const QString kEffectsKey = QStringLiteral("effects");

// A sound clip's own effect list is also its audio player's unit chain: the clip's operations
// keep both in step (and stop playback around the change). Any other state edits its list.
Ref<CompositionAudioTrackObject> soundClipOwning(const CompositionBaseState& state) {
  // The address test leaves out a state that belongs to a sound clip but is not its
  // noneAnimationState(); such a state gets null here and is edited directly.
  auto clip = std::dynamic_pointer_cast<CompositionAudioTrackObject>(state.baseObject());
  return clip && clip->noneAnimationState().get() == &state ? clip : nullptr;
}
}  // namespace

QString EffectsListModel::columnIdentifier(int column) {
  return column == kDeleteColumn ? QStringLiteral("deleteButton") : QStringLiteral("displayName");
}

EffectsListModel::EffectsListModel(QObject* parent) : QAbstractTableModel(parent) {}

// The observer's lambda captures this, so it must be removed before the model goes.
EffectsListModel::~EffectsListModel() { stopObserving(); }

// Locks state_, so it must run before state_ is replaced. If the state is gone the lock fails, and
// the raw pointer is dropped without being dereferenced.
void EffectsListModel::stopObserving() {
  if (auto s = state_.lock(); s && observed_ == s.get()) s->removeObserver(this, kEffectsKey);
  observed_ = nullptr;
}

void EffectsListModel::setState(const Ref<CompositionBaseState>& state) {
  stopObserving();
  state_ = state;
  if (state) {
    observed_ = state.get();
    state->addObserver(this, kEffectsKey, ObservingNew, nullptr,
                       [this](const QString&, Object*, const KeyValueChange& change, void*) {
                         // A prior notification comes before the change, when the list still has
                         // its old content.
                         if (!change.isPrior) reload();
                       });
  }
  reload();
}

void EffectsListModel::reload() {
  beginResetModel();
  const auto s = state_.lock();
  effects_ = s ? s->effects() : QVariantList();
  endResetModel();
}

bool EffectsListModel::removeEffectAtRow(int row) {
  const auto s = state_.lock();
  if (!s || row < 0 || row >= s->countOfEffects()) return false;
  if (auto clip = soundClipOwning(*s))
    clip->removeEffectAtIndex(row);
  else
    StateEffects(*s).removeEffectAtIndex(row);
  reload();
  return true;
}

bool EffectsListModel::moveEffect(const QString& name, int row) {
  const auto s = state_.lock();
  // Unlike a removal, a move accepts a row equal to the count: with 3 effects, row 3 means the
  // end.
  if (!s || row < 0 || row > s->countOfEffects()) return false;
  if (auto clip = soundClipOwning(*s)) {
    for (const QVariant& e : s->effects())
      if (effectName(e) == name) {
        clip->moveEffect(e, row);
        break;
      }
  } else {
    StateEffects(*s).moveEffect(name, row);
  }
  reload();
  return true;
}

// onRow comes first because Qt reports a drop on an item with row -1 and the item as parent. With
// 3 rows, (-1, 1) gives 1, (2, -1) gives 2 and (-1, -1) gives 3.
int EffectsListModel::dropRow(int betweenRow, int onRow) const {
  if (onRow >= 0 && onRow < rowCount()) return onRow;
  if (betweenRow >= 0 && betweenRow <= rowCount()) return betweenRow;
  return rowCount();
}

int EffectsListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(effects_.size());
}

int EffectsListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant EffectsListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= effects_.size()) return {};
  if (index.column() == kDeleteColumn) {
    // The delegate draws the image of this name.
    return role == Qt::UserRole ? QVariant(QStringLiteral("deleteButton")) : QVariant();
  }
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const QVariantMap effect = effects_.at(index.row()).toMap();
  const QString shown = effect.value(kEffectDisplayNameKey).toString();
  // An effect added without the library's description has no display name: its name shows.
  return shown.isEmpty() ? effectName(effect) : shown;
}

Qt::ItemFlags EffectsListModel::flags(const QModelIndex& index) const {
  // The invalid index stands for the empty area below the rows, where a drop goes to the end.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QStringList EffectsListModel::mimeTypes() const {
  return {pasteboard::mimeType(pasteboard::kEffectDragDropInternalType)};
}

QMimeData* EffectsListModel::mimeData(const QModelIndexList& indexes) const {
  int first = -1;
  // The indexes may come in any order and hold both columns of a row, so the smallest row is
  // sought.
  for (const QModelIndex& i : indexes)
    if (i.isValid() && (first < 0 || i.row() < first)) first = i.row();
  if (first < 0 || first >= effects_.size()) return nullptr;
  const QByteArray payload = pasteboard::encodeEffectName(effectName(effects_.at(first)));
  if (payload.isEmpty()) return nullptr;
  auto* mime = new QMimeData;
  pasteboard::setPayload(*mime, pasteboard::kEffectDragDropInternalType, payload);
  return mime;
}

bool EffectsListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const {
  return data && pasteboard::hasType(*data, pasteboard::kEffectDragDropInternalType);
}

bool EffectsListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                    const QModelIndex& parent) {
  if (!canDropMimeData(data, action, row, column, parent)) return false;
  const std::optional<QString> name =
      pasteboard::decodeEffectName(pasteboard::payload(*data, pasteboard::kEffectDragDropInternalType));
  if (!name) return false;
  // The view deletes dragged rows only after a move action; with copy as the sole action,
  // moveEffect does the whole reordering.
  return moveEffect(*name, dropRow(row, parent.isValid() ? parent.row() : -1));
}

}  // namespace tvx::inspector
