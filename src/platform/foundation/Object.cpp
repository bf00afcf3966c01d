#include "platform/foundation/Object.h"

#include <QVarLengthArray>
#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

namespace tvx {

ObjectRef objectFromVariant(const QVariant& v) {
  if (v.metaType() == QMetaType::fromType<ObjectRef>()) return v.value<ObjectRef>();
  return nullptr;
}

// ---- ClassInfo ---------------------------------------------------------------------------------

ClassInfo::ClassInfo(QString name, const ClassInfo* superclass, std::function<ObjectRef()> factory)
    : name_(std::move(name)), superclass_(superclass), factory_(std::move(factory)) {}

bool ClassInfo::isSubclassOf(const ClassInfo& other) const {
  for (const ClassInfo* c = this; c; c = c->superclass_)
    if (c == &other) return true;
  return false;
}

ObjectRef ClassInfo::instantiate() const { return factory_ ? factory_() : nullptr; }

const PropertyInfo* ClassInfo::property(const QString& key) const {
  for (const ClassInfo* c = this; c; c = c->superclass_) {
    auto it = c->properties_.constFind(key);
    if (it != c->properties_.constEnd()) return &it.value();
    auto alias = c->aliases_.constFind(key);
    if (alias != c->aliases_.constEnd()) return property(alias.value());
  }
  return nullptr;
}

QStringList ClassInfo::allKeys() const {
  QStringList keys;
  for (const ClassInfo* c = this; c; c = c->superclass_)
    for (auto it = c->properties_.begin(); it != c->properties_.end(); ++it)
      if (!keys.contains(it.key())) keys.append(it.key());
  keys.sort();
  return keys;
}

QStringList ClassInfo::keysAffecting(const QString& key) const {
  QStringList keys;
  for (const ClassInfo* c = this; c; c = c->superclass_) {
    auto it = c->dependencies_.constFind(key);
    if (it != c->dependencies_.constEnd()) keys += it.value();
  }
  return keys;
}

void ClassInfo::addProperty(PropertyInfo info) {
  QString key = info.key;
  properties_.insert(key, std::move(info));
}

void ClassInfo::addAlias(const QString& alias, const QString& key) { aliases_.insert(alias, key); }

void ClassInfo::addDependency(const QString& key, const QStringList& affectingKeys) {
  dependencies_[key] += affectingKeys;
}

// ---- ClassRegistry -------------------------------------------------------------------------------

ClassRegistry& ClassRegistry::shared() {
  static ClassRegistry registry;
  return registry;
}

void ClassRegistry::add(const ClassInfo* info) {
  TVX_ASSERT(!classes_.contains(info->name()) || classes_.value(info->name()) == info,
             QStringLiteral("class name %1 is described twice").arg(info->name()));
  classes_.insert(info->name(), info);
}

const ClassInfo* ClassRegistry::classNamed(const QString& name) const { return classes_.value(name); }

QStringList ClassRegistry::classNames() const {
  QStringList names = classes_.keys();
  names.sort();
  return names;
}

// ---- Observation machinery -------------------------------------------------------------------------
//
// One addObserver call makes one Observation. For a key path of n components it attaches one
// Link to each object along the path (the root for component 0, the value of component 0 for
// component 1, ...) plus a Link for every key that affects a component. A change of an
// intermediate component re-attaches the deeper links to the new objects before the notice
// goes out, so the observation follows the path through replaced objects.

struct Link {
  std::weak_ptr<Observation> observation;
  Object* target = nullptr;  // cleared when the target is destroyed
  QString key;
  int depth = 0;
  int keyIndex = 0;        // which of a several-key observation's keys this link serves
  bool dependent = false;  // listens to a key that affects path[depth]
  struct Pending {
    QVariant oldValue;
  };
  QList<Pending> pending;  // one entry per open will/did pair, innermost last
};

struct ObservationInfo {
  // Most keys have one link: it is kept in place, without an allocation of its own.
  QHash<QString, QVarLengthArray<std::shared_ptr<Link>, 1>> links;
  std::vector<std::shared_ptr<Observation>> observations;  // rooted at this object
};

// The links a several-key observation attaches to an object of one class: each key, followed
// by the keys that affect it. Worked out once per class and key list (per thread): observed key
// lists are usually a class's constant list, and a model opens with thousands of objects of
// one class.
struct PlannedLink {
  QString key;
  int keyIndex = 0;
  bool dependent = false;
};

const std::vector<PlannedLink>& linkPlan(const ClassInfo& cls, const QStringList& keys) {
  struct Plan {
    QStringList keys;  // keeps the list's data, whose address names the plan, alive
    std::vector<PlannedLink> links;
  };
  using Name = std::tuple<const ClassInfo*, const QString*, qsizetype>;
  thread_local std::map<Name, Plan> plans;
  const Name name{&cls, keys.constData(), keys.size()};
  auto found = plans.find(name);
  if (found != plans.end()) return found->second.links;
  if (plans.size() >= 512) plans.clear();  // lists made afresh for each call: keep the cache small
  Plan plan{keys, {}};
  for (int i = 0; i < keys.size(); ++i) {
    plan.links.push_back({keys.at(i), i, false});
    for (const QString& k : cls.keysAffecting(keys.at(i))) plan.links.push_back({k, i, true});
  }
  return plans.emplace(name, std::move(plan)).first->second.links;
}

class Observation : public std::enable_shared_from_this<Observation> {
 public:
  Object* root = nullptr;
  QString keyPath;
  QStringList path;
  // A several-key observation (addObserverForKeys) watches each of these single keys of its
  // root with one registration; path and keyPath are then empty.
  QStringList keys;
  KeyValueObservingOptions options = 0;
  void* context = nullptr;
  const void* observer = nullptr;
  ObserverCallback callback;
  bool alive = true;
  std::vector<std::shared_ptr<Link>> links;

  qsizetype components() const { return keys.isEmpty() ? path.size() : 1; }
  bool isLast(const Link& l) const { return !l.dependent && l.depth == components() - 1; }

  // The key path the notice of a link names.
  const QString& observedKey(const Link& l) const { return keys.isEmpty() ? keyPath : keys.at(l.keyIndex); }

  // The rest of the observed path from a link's object on.
  QString suffix(const Link& l) const {
    return l.depth == 0 ? observedKey(l) : QStringList(path.mid(l.depth)).join(QLatin1Char('.'));
  }

  void attachFrom(int depth, Object* obj) {
    if (!keys.isEmpty()) {
      // A several-key observation attaches once, at its root: its links share one allocation.
      const std::vector<PlannedLink>& plan = linkPlan(obj->objectClass(), keys);
      const size_t count = plan.size();
      auto block = std::make_shared<Link[]>(count);
      ObservationInfo& info = obj->observationInfo();
      info.links.reserve(info.links.size() + qsizetype(count));
      links.reserve(links.size() + count);
      size_t next = 0;
      auto attach = [&](const QString& key, int keyIndex, bool dependent) {
        std::shared_ptr<Link> link(block, &block[next++]);
        link->observation = weak_from_this();
        link->target = obj;
        link->key = key;
        link->keyIndex = keyIndex;
        link->dependent = dependent;
        info.links[key].push_back(link);
        links.push_back(std::move(link));
      };
      for (const PlannedLink& p : plan) attach(p.key, p.keyIndex, p.dependent);
      return;
    }
    for (int d = depth; d < path.size() && obj; ++d) {
      attachLink(obj, path[d], d, false);
      for (const QString& k : obj->objectClass().keysAffecting(path[d])) attachLink(obj, k, d, true);
      if (d + 1 < path.size()) obj = objectFromVariant(obj->valueForKey(path[d])).get();
    }
  }

  void attachLink(Object* obj, const QString& key, int depth, bool dependent, int keyIndex = 0) {
    auto link = std::make_shared<Link>();
    link->observation = weak_from_this();
    link->target = obj;
    link->key = key;
    link->depth = depth;
    link->keyIndex = keyIndex;
    link->dependent = dependent;
    obj->observationInfo().links[key].push_back(link);
    links.push_back(link);
  }

  void detachFrom(int depth) {
    auto it = std::stable_partition(links.begin(), links.end(),
                                    [depth](const std::shared_ptr<Link>& l) { return l->depth < depth; });
    for (auto j = it; j != links.end(); ++j) {
      Link* l = j->get();
      if (!l->target) continue;
      auto& info = *l->target->observation_;
      auto found = info.links.find(l->key);
      if (found != info.links.end()) {
        auto& vec = found.value();
        vec.erase(std::remove(vec.begin(), vec.end(), *j), vec.end());
        if (vec.empty()) info.links.erase(found);
      }
      l->target = nullptr;
    }
    links.erase(it, links.end());
  }

  void deliver(const QString& observed, const KeyValueChange& change) {
    if (alive && callback) callback(observed, root, change, context);
  }

  QVariant elementsAt(Object* target, const QString& key, const IndexSet& indexes) const {
    QVariantList list;
    for (qsizetype i : indexes) list.append(target->objectAtIndexOfKey(i, key));
    return list;
  }

  void will(Link& link, KeyValueChangeKind kind, const IndexSet& indexes) {
    Link::Pending p;
    bool wantOld = options & ObservingOld;
    if (wantOld) {
      if (isLast(link) && kind != KeyValueChangeKind::Setting) {
        if (kind != KeyValueChangeKind::Insertion) p.oldValue = elementsAt(link.target, link.key, indexes);
      } else if (isLast(link)) {
        p.oldValue = link.target->valueForKey(link.key);
      } else {
        p.oldValue = link.target->valueForKeyPath(suffix(link));
      }
    }
    link.pending.append(p);
    if (options & ObservingPrior) {
      KeyValueChange c;
      c.kind = isLast(link) ? kind : KeyValueChangeKind::Setting;
      if (c.kind != KeyValueChangeKind::Setting) c.indexes = indexes;
      c.isPrior = true;
      c.hasOld = wantOld && !(c.kind == KeyValueChangeKind::Insertion);
      c.oldValue = p.oldValue;
      deliver(observedKey(link), c);
    }
  }

  void did(Link& link, KeyValueChangeKind kind, const IndexSet& indexes) {
    if (link.pending.isEmpty()) return;  // registered between will and did
    Link::Pending p = link.pending.takeLast();
    Object* target = link.target;
    bool last = isLast(link);
    if (!last && link.depth + 1 < components()) {
      detachFrom(link.depth + 1);
      attachFrom(link.depth + 1, objectFromVariant(target->valueForKey(path[link.depth])).get());
    }
    KeyValueChange c;
    c.kind = last ? kind : KeyValueChangeKind::Setting;
    if (c.kind != KeyValueChangeKind::Setting) c.indexes = indexes;
    if (options & ObservingOld) {
      c.hasOld = c.kind != KeyValueChangeKind::Insertion;
      c.oldValue = p.oldValue;
    }
    if (options & ObservingNew) {
      c.hasNew = c.kind != KeyValueChangeKind::Removal;
      if (c.kind == KeyValueChangeKind::Insertion || c.kind == KeyValueChangeKind::Replacement)
        c.newValue = elementsAt(target, link.key, indexes);
      else if (c.kind == KeyValueChangeKind::Setting)
        c.newValue = last ? target->valueForKey(link.key) : target->valueForKeyPath(suffix(link));
    }
    deliver(observedKey(link), c);
  }
};

// ---- Object ---------------------------------------------------------------------------------------

Object::Object() = default;

Object::~Object() {
  if (!observation_) return;
  // Observations rooted here end with the object; links other observations keep on this object
  // must no longer reach it.
  auto rooted = std::move(observation_->observations);
  for (auto& obs : rooted) {
    obs->alive = false;
    obs->detachFrom(0);
  }
  for (auto it = observation_->links.begin(); it != observation_->links.end(); ++it)
    for (auto& link : it.value()) link->target = nullptr;
}

const ClassInfo& Object::staticClass() {
  static const ClassInfo* info = [] {
    auto* c = new ClassInfo(QStringLiteral("Object"), nullptr, [] { return std::make_shared<Object>(); });
    ClassRegistry::shared().add(c);
    return c;
  }();
  return *info;
}

QString Object::className() const { return objectClass().name(); }

bool Object::isKindOfClass(const QString& name) const {
  for (const ClassInfo* c = &objectClass(); c; c = c->superclass())
    if (c->name() == name) return true;
  return false;
}

void Object::encodeWithCoder(KeyedArchiver&) const {}

bool Object::initWithCoder(KeyedUnarchiver&) {
  init();
  return true;
}

ObservationInfo& Object::observationInfo() const {
  if (!observation_) observation_ = std::make_unique<ObservationInfo>();
  return *observation_;
}

QVariant Object::valueForKey(const QString& key) const {
  const PropertyInfo* p = objectClass().property(key);
  if (!p || !p->get) return valueForUndefinedKey(key);
  return p->get(this);
}

void Object::setValueForKey(const QVariant& value, const QString& key) {
  const PropertyInfo* p = objectClass().property(key);
  if (!p) return setValueForUndefinedKey(value, key);
  if (!p->set) {
    logLine(QStringLiteral("%1: key %2 is read-only").arg(className(), key));
    return;
  }
  p->set(this, value);
}

QVariant Object::valueForUndefinedKey(const QString& key) const {
  logLine(QStringLiteral("%1: valueForKey: unknown key %2").arg(className(), key));
  return {};
}

void Object::setValueForUndefinedKey(const QVariant&, const QString& key) {
  logLine(QStringLiteral("%1: setValueForKey: unknown key %2").arg(className(), key));
}

static QVariant valueOfComponent(const QVariant& current, const QString& key) {
  if (ObjectRef obj = objectFromVariant(current)) return obj->valueForKey(key);
  if (current.metaType() == QMetaType::fromType<QVariantMap>()) return current.toMap().value(key);
  if (current.metaType() == QMetaType::fromType<QVariantList>()) {
    QVariantList out;
    for (const QVariant& e : current.toList()) out.append(valueOfComponent(e, key));
    return out;
  }
  return {};
}

QVariant Object::valueForKeyPath(const QString& keyPath) const {
  qsizetype dot = keyPath.indexOf(QLatin1Char('.'));
  if (dot < 0) return valueForKey(keyPath);
  QVariant current = valueForKey(keyPath.left(dot));
  qsizetype start = dot + 1;
  while (start <= keyPath.size()) {
    qsizetype next = keyPath.indexOf(QLatin1Char('.'), start);
    QString component = keyPath.mid(start, next < 0 ? -1 : next - start);
    current = valueOfComponent(current, component);
    if (next < 0) break;
    start = next + 1;
  }
  return current;
}

void Object::setValueForKeyPath(const QVariant& value, const QString& keyPath) {
  qsizetype dot = keyPath.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return setValueForKey(value, keyPath);
  ObjectRef target = objectFromVariant(valueForKeyPath(keyPath.left(dot)));
  if (!target) {
    logLine(QStringLiteral("%1: setValueForKeyPath: %2 does not lead to an object")
                .arg(className(), keyPath.left(dot)));
    return;
  }
  target->setValueForKey(value, keyPath.mid(dot + 1));
}

qsizetype Object::countOfKey(const QString& key) const {
  const PropertyInfo* p = objectClass().property(key);
  if (p && p->toMany) return p->count(this);
  QVariant v = valueForKey(key);
  return v.metaType() == QMetaType::fromType<QVariantList>() ? v.toList().size() : 0;
}

QVariant Object::objectAtIndexOfKey(qsizetype index, const QString& key) const {
  const PropertyInfo* p = objectClass().property(key);
  if (p && p->toMany) {
    if (index < 0 || index >= p->count(this)) {
      logLine(QStringLiteral("%1: index %2 beyond the elements of %3").arg(className()).arg(index).arg(key));
      return {};
    }
    return p->objectAt(this, index);
  }
  QVariantList list = valueForKey(key).toList();
  return index >= 0 && index < list.size() ? list.at(index) : QVariant();
}

void Object::insertValueAtIndexInPropertyWithKey(const QVariant& value, qsizetype index, const QString& key) {
  const PropertyInfo* p = objectClass().property(key);
  if (!p || !p->toMany || !p->insertAt) {
    logLine(QStringLiteral("%1: key %2 has no indexed insert").arg(className(), key));
    return;
  }
  p->insertAt(this, value, index);
}

void Object::removeValueAtIndexFromPropertyWithKey(qsizetype index, const QString& key) {
  const PropertyInfo* p = objectClass().property(key);
  if (!p || !p->toMany || !p->removeAt) {
    logLine(QStringLiteral("%1: key %2 has no indexed remove").arg(className(), key));
    return;
  }
  p->removeAt(this, index);
}

void Object::addObserver(Object* observer, const QString& keyPath, KeyValueObservingOptions options,
                         void* context) {
  TVX_ASSERT(observer, "an observer object was given");
  addObserver(static_cast<const void*>(observer), keyPath, options, context,
              [observer](const QString& kp, Object* obj, const KeyValueChange& change, void* ctx) {
                observer->observeValueForKeyPath(kp, obj, change, ctx);
              });
}

void Object::addObserver(const void* observer, const QString& keyPath, KeyValueObservingOptions options,
                         void* context, ObserverCallback callback) {
  auto obs = std::make_shared<Observation>();
  obs->root = this;
  obs->keyPath = keyPath;
  obs->path = keyPath.contains(QLatin1Char('.')) ? keyPath.split(QLatin1Char('.')) : QStringList{keyPath};
  obs->options = options;
  obs->context = context;
  obs->observer = observer;
  obs->callback = std::move(callback);
  observationInfo().observations.push_back(obs);
  obs->attachFrom(0, this);
  if (options & ObservingInitial) {
    KeyValueChange c;
    if (options & ObservingNew) {
      c.hasNew = true;
      c.newValue = valueForKeyPath(keyPath);
    }
    obs->deliver(keyPath, c);
  }
}

void Object::addObserverForKeys(Object* observer, const QStringList& keys, KeyValueObservingOptions options,
                                void* context) {
  TVX_ASSERT(observer, "an observer object was given");
  TVX_ASSERT(!(options & ObservingInitial), "several-key observations send no initial notice");
  auto obs = std::make_shared<Observation>();
  obs->root = this;
  obs->options = options;
  obs->context = context;
  obs->observer = observer;
  obs->callback = [observer](const QString& kp, Object* obj, const KeyValueChange& change, void* ctx) {
    observer->observeValueForKeyPath(kp, obj, change, ctx);
  };
  if (std::none_of(keys.begin(), keys.end(), [](const QString& k) { return k.contains(QLatin1Char('.')); })) {
    obs->keys = keys;  // shared: usually a class's constant list
  } else {
    for (const QString& key : keys) {
      if (key.contains(QLatin1Char('.')))
        addObserver(observer, key, options, context);  // a path follows its objects on its own
      else
        obs->keys.append(key);
    }
  }
  if (obs->keys.isEmpty()) return;
  observationInfo().observations.push_back(obs);
  obs->attachFrom(0, this);
}

// Ends the newest observation rooted here that `matches`; false when there is none.
template <class Match> static bool endNewestObservation(ObservationInfo& info, Match matches) {
  auto& list = info.observations;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (!matches(**it)) continue;
    auto keep = *it;  // the observation may be delivering right now
    keep->alive = false;
    keep->detachFrom(0);
    list.erase(std::next(it).base());
    return true;
  }
  return false;
}

void Object::removeObserverForKeys(const void* observer, const QStringList& keys, void* context) {
  QStringList single;
  for (const QString& key : keys) {
    if (key.contains(QLatin1Char('.')))
      removeObserver(observer, key, context);
    else
      single.append(key);
  }
  if (single.isEmpty()) return;
  if (observation_ && endNewestObservation(*observation_, [&](const Observation& o) {
        return o.observer == observer && o.keys == single && (!context || o.context == context);
      }))
    return;
  logLine(QStringLiteral("%1: removeObserverForKeys for %2, which are not observed by it")
              .arg(className(), single.join(QLatin1String(", "))));
}

void Object::removeObserver(const void* observer, const QString& keyPath, void* context) {
  if (!observation_) return;
  if (endNewestObservation(*observation_, [&](const Observation& o) {
        return o.keys.isEmpty() && o.observer == observer && o.keyPath == keyPath && (!context || o.context == context);
      }))
    return;
  logLine(QStringLiteral("%1: removeObserver for %2, which is not observed by it").arg(className(), keyPath));
}

bool Object::hasObservers() const { return observation_ && !observation_->observations.empty(); }

void Object::observeValueForKeyPath(const QString& keyPath, Object* object, const KeyValueChange&, void*) {
  logLine(QStringLiteral("%1: notice for %2 of %3 was not handled")
              .arg(className(), keyPath, object ? object->className() : QStringLiteral("nil")));
}

namespace {

// Calls notify(observation, link) for each live link on `key`. The links are copied first: an
// observer may add or remove observations of this object while it is told.
template <class Notify> void notifyLinks(const ObservationInfo* info, const QString& key, Notify notify) {
  if (!info) return;
  auto found = info->links.constFind(key);
  if (found == info->links.constEnd()) return;
  const QVarLengthArray<std::shared_ptr<Link>, 8> links(found.value().begin(), found.value().end());
  for (auto& link : links) {
    if (!link->target) continue;
    if (auto obs = link->observation.lock(); obs && obs->alive) notify(*obs, *link);
  }
}

}  // namespace

void Object::notifyWill(const QString& key, KeyValueChangeKind kind, const IndexSet& indexes) {
  notifyLinks(observation_.get(), key, [&](Observation& obs, Link& link) { obs.will(link, kind, indexes); });
}

void Object::notifyDid(const QString& key, KeyValueChangeKind kind, const IndexSet& indexes) {
  notifyLinks(observation_.get(), key, [&](Observation& obs, Link& link) { obs.did(link, kind, indexes); });
}

void Object::willChangeValueForKey(const QString& key) { notifyWill(key, KeyValueChangeKind::Setting, {}); }
void Object::didChangeValueForKey(const QString& key) { notifyDid(key, KeyValueChangeKind::Setting, {}); }

void Object::willChangeValuesForKeys(const QStringList& keys) {
  for (const QString& k : keys) willChangeValueForKey(k);
}

void Object::didChangeValuesForKeys(const QStringList& keys) {
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) didChangeValueForKey(*it);
}

void Object::willChange(KeyValueChangeKind kind, const IndexSet& indexes, const QString& key) {
  notifyWill(key, kind, indexes);
}

void Object::didChange(KeyValueChangeKind kind, const IndexSet& indexes, const QString& key) {
  notifyDid(key, kind, indexes);
}

}  // namespace tvx
