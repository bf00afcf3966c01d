#include "composition/CompositionChapterMark.h"

#include <algorithm>
#include <cmath>

#include "composition/CompositionDocument.h"
#include "composition/CompositionNotifications.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionUndoManager.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"

namespace tvx {

using M = CompositionChapterMark;

TVX_DEFINE_CLASS(CompositionChapterMark) {
  b.computed(
       "time", [](const M& m) { return QVariant(m.time().seconds()); },
       [](M& m, const QVariant& v) { m.setTime(CompositionTime(v.toDouble())); })
      .property("name", &M::name, &M::setName);
}

namespace {
bool usableTime(double t) { return std::isfinite(t) && t >= 0; }
}  // namespace

// ---- the mark -----------------------------------------------------------------------------------------

void CompositionChapterMark::initWithDocument(const Ref<CompositionDocument>& document, CompositionTime time) {
  CompositionUndoObject::init();
  document_ = document;
  time_ = usableTime(time.seconds()) ? time : CompositionTime(0);
  name_ = localizedString(QStringLiteral("New_ChapterMark"), QStringLiteral("Localizable"), QStringLiteral(""));
}

void CompositionChapterMark::encodeWithCoder(KeyedArchiver& coder) const {
  CompositionUndoObject::encodeWithCoder(coder);
  if (!name_.isNull()) coder.encodeString(name_, QStringLiteral("name"));
  coder.encodeFloat(float(time_.seconds()), QStringLiteral("time"));
}

bool CompositionChapterMark::initWithCoder(KeyedUnarchiver& coder) {
  if (!CompositionUndoObject::initWithCoder(coder)) return false;
  name_ = coder.decodeStringForKey(QStringLiteral("name"));
  const double t = coder.decodeFloatForKey(QStringLiteral("time"));
  if (!usableTime(t)) {
    coder.failWithError(QStringLiteral("a chapter mark has the time %1").arg(t));
    return false;
  }
  time_ = CompositionTime(t);
  return !coder.hasError();
}

QStringList CompositionChapterMark::undoKeyPaths() const {
  static const QStringList paths{"time", "name"};
  return paths;
}

UndoManager* CompositionChapterMark::undoManager() const {
  auto d = document_.lock();
  return d ? d->undoManager() : nullptr;
}

void CompositionChapterMark::updateAfterUndo() {
  NotificationCenter::defaultCenter().post(kChapterMarkChangedNotification, this);
}

void CompositionChapterMark::setTime(CompositionTime t) {
  if (!usableTime(t.seconds())) return;
  setAndNotify(time_, t, QStringLiteral("time"));
}

void CompositionChapterMark::setName(const QString& name) {
  setAndNotify(name_, name, QStringLiteral("name"));
  NotificationCenter::defaultCenter().post(kChapterMarkChangedNotification, this);
}

QString CompositionChapterMark::description() const {
  return QStringLiteral("<%1: %2> \"%3\" at %4")
      .arg(className())
      .arg(quintptr(this), 0, 16)
      .arg(name_)
      .arg(time_.seconds(), 0, 'f', 6);
}

// ---- the container's marks ------------------------------------------------------------------------------

QList<Ref<CompositionChapterMark>> CompositionObjectsContainer::chronologicallySortedChapterMarks() const {
  QList<Ref<CompositionChapterMark>> sorted = chapterMarks_;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a->time() < b->time(); });
  return sorted;
}

Ref<CompositionChapterMark> CompositionObjectsContainer::createChapterMarkAtTime(CompositionTime t) {
  auto mark = alloc<CompositionChapterMark>();
  mark->initWithDocument(document(), t);
  addChapterMark(mark);
  return mark;
}

void CompositionObjectsContainer::addChapterMark(const Ref<CompositionChapterMark>& mark) {
  // A set: adding a mark twice would make its undo take out a mark that was there before.
  if (!mark || chapterMarks_.contains(mark)) return;
  chapterMarks_.append(mark);
  auto self = selfAs<CompositionObjectsContainer>();
  if (UndoManager* um = undoManager()) um->registerUndo(self, [self, mark] { self->removeChapterMark(mark); });
  NotificationCenter::defaultCenter().post(kChapterMarksChangedNotification, document().get());
}

void CompositionObjectsContainer::removeChapterMark(const Ref<CompositionChapterMark>& mark) {
  if (!mark || !chapterMarks_.removeOne(mark)) return;
  auto self = selfAs<CompositionObjectsContainer>();
  if (UndoManager* um = undoManager()) um->registerUndo(self, [self, mark] { self->addChapterMark(mark); });
  NotificationCenter::defaultCenter().post(kChapterMarksChangedNotification, document().get());
}

}  // namespace tvx
