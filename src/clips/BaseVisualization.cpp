/*
 * Keeps a list of named styles, saves it in the user defaults as one archive, and describes it as
 * a menu. A controller loads its list at initialization and falls back to generated standard
 * styles when nothing usable was stored. It observes the archived properties of the styles it
 * holds, so an edit to one of them writes the whole list again. Bulk changes run under
 * QuietWrites, which keeps storeVisualizations() from writing until the scope ends. Styles must
 * enter and leave the list through the insert and remove methods here, because those keep the
 * observations in step with the list.
 */
#include "clips/BaseVisualization.h"

#include <QUuid>
#include <algorithm>

#include "composition/CompositionDocument.h"
#include "composition/CompositionRectangularState.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "composition/CoreClasses.h"

namespace tvx {

using BV = BaseVisualization;
using BVC = BaseVisualizationController;

TVX_DEFINE_CLASS(BaseVisualization) {
  // These names are also the key paths that archivedKeyPaths() returns and the controller
  // observes, so a name changed here has to change there too.
  b.property("name", &BV::name, &BV::setName)
      .property("uid", &BV::uid, &BV::setUid)
      .property("tavoluxOwn", &BV::isTavoluxOwn, &BV::setIsTavoluxOwn)
      .property("isProjectCopy", &BV::isProjectCopy, &BV::setIsProjectCopy)
      .property("originalVisualizationUID", &BV::originalVisualizationUID, &BV::setOriginalVisualizationUID);
}

TVX_DEFINE_CLASS(BaseVisualizationController) {
  b.toMany<Ref<BaseVisualization>>(
      "visualizations", [](const BVC& c) { return c.visualizations().size(); },
      [](const BVC& c, qsizetype i) { return c.visualizations().at(i); },
      [](BVC& c, const Ref<BaseVisualization>& v, qsizetype i) {
        // A null style is dropped here because insertVisualizationAtIndex() dereferences the style
        // to observe it.
        if (v) c.insertVisualizationAtIndex(v, i);
      },
      [](BVC& c, qsizetype i) { c.removeVisualizationAtIndex(i); });
}

namespace {
// Marks the controllers' observations of their styles.
int gStyleEditContext = 0;
// Weak, so that being the latest controller does not keep it alive; once it is gone, lock() gives
// null and sharedInstance() turns to its own instance.
WeakRef<BaseVisualizationController>& lastInitializedController() {
  static WeakRef<BaseVisualizationController> last;
  return last;
}
}  // namespace

// ---- style ---------------------------------------------------------------------------------------

QString BaseVisualization::globallyUniqueString() {
  // Gives 36 characters, hyphens included, in upper case.
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void BaseVisualization::init() {
  Object::init();
  uid_ = globallyUniqueString();
  tavoluxOwn_ = false;
  isProjectCopy_ = false;
  name_.clear();
  // clear() leaves a null string, not just an empty one; encodeWithCoder() and description() test
  // for null to tell that a style has no original.
  originalVisualizationUID_.clear();
}

// Instantiates the object's own class, so a copy of a subclass is of that subclass too. Only the
// name is carried over: init() gives the copy a new uid and no original, and the copy never counts
// as a built-in style. Null when the class cannot be instantiated.
Ref<BaseVisualization> BaseVisualization::copy() const {
  auto made = std::dynamic_pointer_cast<BaseVisualization>(objectClass().instantiate());
  if (!made) {
    logLine(QStringLiteral("%1: cannot make a copy of this class").arg(className()));
    return nullptr;
  }
  made->init();
  made->setName(name_);
  made->setIsTavoluxOwn(false);
  return made;
}

QString BaseVisualization::description() const {
  // The last arg() call takes three strings at once, so they are filled in a single pass and a
  // style named "%4" is printed as it is, not replaced by the uid.
  return QStringLiteral("<%1: %2> name: %3 uid: %4 originalUID: %5")
      .arg(className())
      .arg(quintptr(this), 0, 16)
      .arg(name_, uid_, originalVisualizationUID_.isNull() ? QStringLiteral("(null)") : originalVisualizationUID_);
}

// Property names, not archive keys: "uid" here is stored under "key_uid". The controller adds and
// removes its observers by this list, so it must stay the same for a style while that style is
// observed.
QStringList BaseVisualization::archivedKeyPaths() const {
  return {QStringLiteral("name"), QStringLiteral("tavoluxOwn"), QStringLiteral("uid"), QStringLiteral("isProjectCopy"),
          QStringLiteral("originalVisualizationUID")};
}

// initWithCoder() reads the same key strings back, so changing one would lose that value from
// archives already stored.
void BaseVisualization::encodeWithCoder(KeyedArchiver& coder) const {
  Object::encodeWithCoder(coder);
  coder.encodeString(name_, QStringLiteral("name"));
  coder.encodeBool(tavoluxOwn_, QStringLiteral("isTavoluxOwn"));
  coder.encodeString(uid_, QStringLiteral("key_uid"));
  if (!originalVisualizationUID_.isNull())
    coder.encodeString(originalVisualizationUID_, QStringLiteral("key_originalVisualizationUID"));
  coder.encodeBool(isProjectCopy_, QStringLiteral("key_isProjectCopy"));
}

bool BaseVisualization::initWithCoder(KeyedUnarchiver& coder) {
  if (!Object::initWithCoder(coder)) return false;
  name_ = coder.decodeStringForKey(QStringLiteral("name"));
  tavoluxOwn_ = coder.decodeBoolForKey(QStringLiteral("isTavoluxOwn"));
  uid_ = coder.decodeStringForKey(QStringLiteral("key_uid"));
  // A style without an identifier still needs one to be told apart from its copies.
  if (uid_.isEmpty()) uid_ = globallyUniqueString();
  originalVisualizationUID_ = coder.decodeStringForKey(QStringLiteral("key_originalVisualizationUID"));
  isProjectCopy_ = coder.decodeBoolForKey(QStringLiteral("key_isProjectCopy"));
  return !coder.hasError();
}

// Sorts its own copy of the list, so the caller's order stays. The comparison is case-sensitive,
// which puts "Zebra" before "apple"; equal names keep their relative order. Entries must not be
// null.
QList<Ref<BaseVisualization>> sortedByName(QList<Ref<BaseVisualization>> styles) {
  std::stable_sort(styles.begin(), styles.end(), [](const Ref<BaseVisualization>& a, const Ref<BaseVisualization>& b) {
    return a->name().compare(b->name()) < 0;
  });
  return styles;
}

// ---- controller ------------------------------------------------------------------------------------

BaseVisualizationController::~BaseVisualizationController() {
  // The styles hold this controller as an observer and may outlive it through references held
  // elsewhere, so the observations have to end here.
  for (const auto& s : visualizations_) stopObserving(*s);
}

void BaseVisualizationController::init() { initWithDefaults(&UserDefaults::standardUserDefaults()); }

// With null defaults the controller works in memory only: nothing is loaded, and storing does
// nothing.
void BaseVisualizationController::initWithDefaults(UserDefaults* defaults) {
  Object::init();
  defaults_ = defaults;
  // Set before loading, so that a sharedInstance() call made during the load finds this
  // controller.
  lastInitializedController() = selfAs<BaseVisualizationController>();
  loadVisualizations();
}

Ref<BaseVisualizationController> BaseVisualizationController::sharedInstance() {
  // The controller initialized last wins while it is alive, whoever created it; the instance below
  // is made only when there is none.
  if (auto last = lastInitializedController().lock()) return last;
  // Never destroyed: at exit its destructor would run after statics it still uses.
  static auto* own = new Ref<BaseVisualizationController>(create<BaseVisualizationController>());
  return *own;
}

QList<const ClassInfo*> BaseVisualizationController::archiveClasses() {
  registerCoreClasses();
  return {&BaseVisualization::staticClass(), &CompositionRectangularState::staticClass()};
}

// Nothing is written while loading, although each insertion starts observing. Unreadable data
// therefore stays under its key until the first later change stores the list.
void BaseVisualizationController::loadVisualizations() {
  QuietWrites quiet(*this);
  const QString key = userDefaultsKey();
  const QByteArray data = defaults_ && !key.isEmpty() ? defaults_->dataForKey(key) : QByteArray();
  if (!data.isEmpty()) {
    QString error;
    const QVariant root = unarchiveObjectWithData(data, archiveClasses(), &error);
    if (!error.isEmpty()) {
      logLine(QStringLiteral("%1: the styles under \"%2\" cannot be read (%3); the built-in styles are used")
                  .arg(className(), key, error));
    } else if (root.isValid() && root.metaType().id() != QMetaType::QVariantList) {
      logLine(QStringLiteral("%1: the value under \"%2\" is not a list of styles; the built-in styles are used")
                  .arg(className(), key));
    } else {
      for (const QVariant& v : root.toList()) {
        auto style = objectFromVariant<BaseVisualization>(v);
        // Bad elements are skipped one by one: of five entries, one of them of a wrong class, the
        // other four are still loaded.
        if (!style || !style->isKindOfClass(visualizationClass())) {
          logLine(QStringLiteral("%1: an element under \"%2\" is not a %3 and is left out")
                      .arg(className(), key, visualizationClass().name()));
          continue;
        }
        // Compares object identity, not uid: the same object listed twice would be observed twice,
        // while two separate styles with equal uids both stay.
        if (visualizations_.contains(style)) continue;
        insertVisualizationAtIndex(style, visualizations_.size());
      }
    }
  }
  // Covers missing data, failed reads, an empty stored list and a list whose elements were all
  // left out.
  if (visualizations_.isEmpty()) generateStandardVisualizations();
}

QList<Ref<BaseVisualization>> BaseVisualizationController::visualizationsDocument(const Ref<CompositionDocument>&) const {
  return {};
}

QList<Ref<BaseVisualization>> BaseVisualizationController::visualizationsTavoluxOwn() const {
  QList<Ref<BaseVisualization>> out;
  for (const auto& s : visualizations_)
    if (s->isTavoluxOwn()) out.append(s);
  return sortedByName(out);
}

// Project copies are left out here, so one that is not built-in appears in neither this list nor
// visualizationsTavoluxOwn().
QList<Ref<BaseVisualization>> BaseVisualizationController::visualizationsUser() const {
  QList<Ref<BaseVisualization>> out;
  for (const auto& s : visualizations_)
    if (!s->isTavoluxOwn() && !s->isProjectCopy()) out.append(s);
  return sortedByName(out);
}

// An index out of range gives the first style: with three styles, both -1 and 7 answer the one at
// 0. Null only when the list is empty.
Ref<BaseVisualization> BaseVisualizationController::visualizationAtIndex(qsizetype index) const {
  if (visualizations_.isEmpty()) return nullptr;
  if (index >= 0 && index < visualizations_.size()) return visualizations_.at(index);
  return visualizations_.first();
}

Ref<BaseVisualization> BaseVisualizationController::addNewVisualization() {
  auto style = std::dynamic_pointer_cast<BaseVisualization>(visualizationClass().instantiate());
  if (!style) {
    logLine(QStringLiteral("%1: the style class %2 cannot be made").arg(className(), visualizationClass().name()));
    return nullptr;
  }
  // Done before the style is added, while it is not yet observed, so setting it up causes no extra
  // writes.
  style->init();
  addVisualization(style);
  return style;
}

void BaseVisualizationController::addVisualization(const Ref<BaseVisualization>& style) {
  if (!style) return;
  insertVisualizationAtIndex(style, visualizations_.size());
  storeVisualizations();
}

// Removing the last style brings the standard ones back. They are generated quietly, so the single
// store at the end writes the finished list. A style that is not in the list changes nothing.
void BaseVisualizationController::removeVisualization(const Ref<BaseVisualization>& style) {
  const qsizetype i = visualizations_.indexOf(style);
  if (i < 0) return;
  removeVisualizationAtIndex(i);
  if (visualizations_.isEmpty()) {
    // A kind always has styles to choose from.
    QuietWrites quiet(*this);
    generateStandardVisualizations();
  }
  storeVisualizations();
}

// Does not store by itself; addVisualization() does that after the insertion. Observing starts
// only when the insertion succeeded, so each entry is observed once.
void BaseVisualizationController::insertVisualizationAtIndex(const Ref<BaseVisualization>& style, qsizetype index) {
  if (!insertAndNotify(visualizations_, style, index, QStringLiteral("visualizations"))) return;
  observe(*style);
}

void BaseVisualizationController::removeVisualizationAtIndex(qsizetype index) {
  if (index < 0 || index >= visualizations_.size()) return;
  // The local reference keeps the style alive until its observers are gone and the list has let go
  // of it.
  const Ref<BaseVisualization> style = visualizations_.at(index);
  stopObserving(*style);
  removeAndNotify(visualizations_, index, QStringLiteral("visualizations"));
}

Ref<BaseVisualization> BaseVisualizationController::copyOfVisualization(const Ref<BaseVisualization>& style) {
  if (!style) return nullptr;
  Ref<BaseVisualization> copy = style->copy();
  if (!copy) return nullptr;
  // The copy gets its final values before addVisualization() starts observing it, so the whole
  // operation stores once.
  copy->setUid(BaseVisualization::globallyUniqueString());
  copy->setIsProjectCopy(false);
  copy->setIsTavoluxOwn(false);
  addVisualization(copy);
  return copy;
}

// The result is neither added to the list nor stored; the caller keeps it. A style with uid A
// gives a copy with a new uid B and original uid A, which links it back to its source.
Ref<BaseVisualization> BaseVisualizationController::projectCopyOfVisualization(const Ref<BaseVisualization>& style) const {
  if (!style) return nullptr;
  Ref<BaseVisualization> copy = style->copy();
  if (!copy) return nullptr;
  copy->setUid(BaseVisualization::globallyUniqueString());
  copy->setOriginalVisualizationUID(style->uid());
  copy->setIsProjectCopy(true);
  return copy;
}

// Answers true when there is nothing to do: during quiet writes, without defaults or without a
// key. When archiving fails it answers false and leaves the data stored earlier in place.
bool BaseVisualizationController::storeVisualizations() {
  if (quiet_ > 0 || !defaults_) return true;
  const QString key = userDefaultsKey();
  if (key.isEmpty()) return true;
  QVariantList list;
  list.reserve(visualizations_.size());
  for (const auto& s : visualizations_) list.append(toVariant(s));
  QString error;
  const QByteArray data = archivedDataWithRootObject(QVariant(list), &error);
  if (data.isEmpty()) {
    logLine(QStringLiteral("%1: the styles cannot be archived for \"%2\": %3").arg(className(), key, error));
    return false;
  }
  defaults_->setData(data, key);
  return true;
}

bool BaseVisualizationController::synchronize() {
  const bool stored = storeVisualizations();
  // The defaults are synchronized first in this expression, so that still happens when storing the
  // styles failed; the failure shows only in the result.
  return defaults_ ? defaults_->synchronize() && stored : stored;
}

void BaseVisualizationController::observe(BaseVisualization& style) {
  for (const QString& keyPath : style.archivedKeyPaths()) style.addObserver(this, keyPath, ObservingNew, &gStyleEditContext);
}

void BaseVisualizationController::stopObserving(BaseVisualization& style) {
  // Uses the same key paths and context as observe(), so that exactly those registrations are
  // removed.
  for (const QString& keyPath : style.archivedKeyPaths()) style.removeObserver(this, keyPath, &gStyleEditContext);
}

void BaseVisualizationController::observeValueForKeyPath(const QString& keyPath, Object* object,
                                                         const KeyValueChange& change, void* context) {
  // The address of gStyleEditContext identifies the observations made here; its value is never
  // used. Others go on to the base class.
  if (context != &gStyleEditContext) {
    Object::observeValueForKeyPath(keyPath, object, change, context);
    return;
  }
  // A prior notification comes before the value changes, so storing then would write the old
  // value.
  if (change.isPrior) return;
  storeVisualizations();
}

// ---- menus -------------------------------------------------------------------------------------------

void BaseVisualizationController::addVisualizations(const QList<Ref<BaseVisualization>>& styles, MenuDescription& menu,
                                                    const QString& title, const void* target, const MenuAction& action) {
  MenuItemDescription heading;
  heading.title = title;
  heading.enabled = false;
  menu.items.append(heading);
  for (const auto& s : styles) {
    MenuItemDescription item;
    item.title = s->name();
    item.action = action;
    item.indentationLevel = 1;
    item.target = target;
    item.representedObject = s;
    menu.items.append(item);
  }
}

// Builds three sections, built-in, user and document, each with a disabled heading even when it
// has no styles. Two built-in styles and one user style without a document give eight entries:
// three headings, three styles and two separators.
MenuDescription BaseVisualizationController::visualizationsMenuForDocument(const Ref<CompositionDocument>& document,
                                                                         const MenuAction& action,
                                                                         const void* target) const {
  MenuDescription menu;
  menu.title = localizedString(QStringLiteral("Visualizations"));
  menu.autoenablesItems = false;
  addVisualizations(visualizationsTavoluxOwn(), menu, localizedString(QStringLiteral("Tavolux_Visualizations")), target,
                    action);
  menu.addSeparator();
  addVisualizations(visualizationsUser(), menu, localizedString(QStringLiteral("User_Visualizations")), target, action);
  menu.addSeparator();
  addVisualizations(document ? visualizationsDocument(document) : QList<Ref<BaseVisualization>>(), menu,
                    localizedString(QStringLiteral("Document_Visualizations")), target, action);
  return menu;
}

}  // namespace tvx
