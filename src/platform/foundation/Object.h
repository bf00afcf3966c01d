#pragma once
// The object runtime every model class stands on.
//
// Ownership rule (one rule for the whole program):
//   * Objects are owned through std::shared_ptr (`Ref<T>`); a strong reference is an owning
//     field, a `WeakRef<T>` (std::weak_ptr) is a back link to an owner or parent.
//   * Construction has two phases: `alloc<T>()` runs the plain constructor, then one virtual
//     `init...()` sets the object up. Base initialisers may call subclass virtuals (such as
//     `undoKeyPaths`), which C++ constructors cannot, and `shared_from_this()` already works
//     inside them. `create<T>()` does both for the plain `init()`.
//   * Equality of objects is identity (pointer equality), also inside QVariant.
//
// Key-value coding: each class describes its keys once, in a table built by TVX_DEFINE_CLASS
// (key -> getter / setter, or the four to-many operations). Unknown keys are logged, never fatal.
//
// Key-value observation: setters announce their changes with willChangeValueForKey /
// didChangeValueForKey (or the to-many forms with indexes); observers registered for a key path
// receive one synchronous notice per change. Observation runs on the main thread only.

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/foundation/IndexSet.h"
#include "platform/foundation/Log.h"

namespace tvx {

class Object;
class ClassInfo;
class KeyedArchiver;
class KeyedUnarchiver;
template <class T> using Ref = std::shared_ptr<T>;
template <class T> using WeakRef = std::weak_ptr<T>;
using ObjectRef = std::shared_ptr<Object>;

}  // namespace tvx

Q_DECLARE_METATYPE(tvx::ObjectRef)

namespace tvx {

// ---- QVariant bridging -------------------------------------------------------------------------

template <class T> struct IsObjectRef : std::false_type {};
template <class U> struct IsObjectRef<std::shared_ptr<U>> : std::is_base_of<Object, U> {};

// Wraps any value in a QVariant; every object reference is stored as ObjectRef so that key
// paths and observers see one type whatever the static type of the field.
template <class T> QVariant toVariant(const T& value) {
  if constexpr (std::is_same_v<T, QVariant>) {
    return value;
  } else if constexpr (IsObjectRef<T>::value) {
    return value ? QVariant::fromValue(ObjectRef(value)) : QVariant();
  } else {
    return QVariant::fromValue(value);
  }
}

ObjectRef objectFromVariant(const QVariant& v);

template <class T> Ref<T> objectFromVariant(const QVariant& v) {
  return std::dynamic_pointer_cast<T>(objectFromVariant(v));
}

// Reads a QVariant as T. `ok` is false when the variant holds something that is not a T
// (a null variant reads as the default value and is fine).
template <class T> T fromVariant(const QVariant& v, bool* ok = nullptr) {
  if (ok) *ok = true;
  if constexpr (std::is_same_v<T, QVariant>) {
    return v;
  } else if constexpr (IsObjectRef<T>::value) {
    if (!v.isValid()) return T();
    if (!v.canConvert<ObjectRef>()) {
      if (ok) *ok = false;
      return T();
    }
    auto obj = std::dynamic_pointer_cast<typename T::element_type>(v.value<ObjectRef>());
    if (!obj && v.value<ObjectRef>() && ok) *ok = false;
    return obj;
  } else {
    if (!v.isValid()) return T();
    if (!v.canConvert<T>()) {
      if (ok) *ok = false;
      return T();
    }
    return v.value<T>();
  }
}

// ---- Key-value observation types -----------------------------------------------------------------

enum class KeyValueChangeKind { Setting = 1, Insertion = 2, Removal = 3, Replacement = 4 };

enum KeyValueObservingOption : unsigned {
  ObservingNew = 0x01,
  ObservingOld = 0x02,
  ObservingInitial = 0x04,
  ObservingPrior = 0x08,
};
using KeyValueObservingOptions = unsigned;

// One change notice. For to-many changes `oldValue` / `newValue` hold a QVariantList of the
// elements at `indexes` (removed / inserted / replaced).
struct KeyValueChange {
  KeyValueChangeKind kind = KeyValueChangeKind::Setting;
  QVariant oldValue;
  QVariant newValue;
  IndexSet indexes;
  bool isPrior = false;
  bool hasOld = false;
  bool hasNew = false;
};

using ObserverCallback = std::function<void(const QString& keyPath, Object* object,
                                            const KeyValueChange& change, void* context)>;

// ---- Class descriptions ----------------------------------------------------------------------

struct PropertyInfo {
  QString key;
  std::function<QVariant(const Object*)> get;
  std::function<void(Object*, const QVariant&)> set;  // empty for read-only keys
  bool toMany = false;
  std::function<qsizetype(const Object*)> count;
  std::function<QVariant(const Object*, qsizetype)> objectAt;
  std::function<void(Object*, const QVariant&, qsizetype)> insertAt;
  std::function<void(Object*, qsizetype)> removeAt;
};

class ClassInfo {
 public:
  ClassInfo(QString name, const ClassInfo* superclass, std::function<ObjectRef()> factory);

  const QString& name() const { return name_; }
  const ClassInfo* superclass() const { return superclass_; }
  bool isSubclassOf(const ClassInfo& other) const;
  bool canInstantiate() const { return bool(factory_); }
  ObjectRef instantiate() const;  // plain constructor only; the caller runs an init

  // Own and inherited keys; aliases resolved. nullptr for an unknown key.
  const PropertyInfo* property(const QString& key) const;
  QStringList allKeys() const;
  // Keys whose change also changes `key` (for observers of `key`).
  QStringList keysAffecting(const QString& key) const;

  // Used by ClassBuilder while the class is described.
  void addProperty(PropertyInfo info);
  void addAlias(const QString& alias, const QString& key);
  void addDependency(const QString& key, const QStringList& affectingKeys);

 private:
  QString name_;
  const ClassInfo* superclass_;
  std::function<ObjectRef()> factory_;
  QHash<QString, PropertyInfo> properties_;
  QHash<QString, QString> aliases_;
  QHash<QString, QStringList> dependencies_;
};

// All described classes by name, for decoding archives and for isKindOfClass by name.
class ClassRegistry {
 public:
  static ClassRegistry& shared();
  void add(const ClassInfo* info);
  const ClassInfo* classNamed(const QString& name) const;
  QStringList classNames() const;

 private:
  QHash<QString, const ClassInfo*> classes_;
};

// ---- The root object -------------------------------------------------------------------------

class Observation;
struct ObservationInfo;

class Object : public std::enable_shared_from_this<Object> {
 public:
  using Superclass = void;
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  static const ClassInfo& staticClass();
  virtual const ClassInfo& objectClass() const { return staticClass(); }
  QString className() const;
  bool isKindOfClass(const ClassInfo& cls) const { return objectClass().isSubclassOf(cls); }
  bool isKindOfClass(const QString& className) const;
  template <class T> bool isKindOf() const { return isKindOfClass(T::staticClass()); }

  // Second phase of construction; subclasses override and call their superclass's init first.
  virtual void init() {}

  // ---- archiving (KeyedArchiver.h). A class that archives overrides both; each calls its
  // superclass's version first. initWithCoder is the second phase of construction for a decoded
  // object (in place of init) and answers false when the archive is unusable; the unarchiver
  // then fails with the coder's error.
  virtual void encodeWithCoder(KeyedArchiver& coder) const;
  virtual bool initWithCoder(KeyedUnarchiver& coder);

  ObjectRef self() { return shared_from_this(); }
  template <class T> Ref<T> selfAs() { return std::static_pointer_cast<T>(shared_from_this()); }

  // ---- key-value coding
  QVariant valueForKey(const QString& key) const;
  void setValueForKey(const QVariant& value, const QString& key);
  QVariant valueForKeyPath(const QString& keyPath) const;
  void setValueForKeyPath(const QVariant& value, const QString& keyPath);
  // To-many keys by name.
  qsizetype countOfKey(const QString& key) const;
  QVariant objectAtIndexOfKey(qsizetype index, const QString& key) const;
  void insertValueAtIndexInPropertyWithKey(const QVariant& value, qsizetype index, const QString& key);
  void removeValueAtIndexFromPropertyWithKey(qsizetype index, const QString& key);
  // Hooks for keys no table names; the defaults log the error and answer null / do nothing.
  virtual QVariant valueForUndefinedKey(const QString& key) const;
  virtual void setValueForUndefinedKey(const QVariant& value, const QString& key);

  // ---- key-value observation
  // An Object observer receives observeValueForKeyPath; a callback observer is identified by
  // `observer` (any address) for removal.
  void addObserver(Object* observer, const QString& keyPath, KeyValueObservingOptions options,
                   void* context = nullptr);
  void addObserver(const void* observer, const QString& keyPath, KeyValueObservingOptions options,
                   void* context, ObserverCallback callback);
  // Removes the newest matching registration (context nullptr matches any context).
  void removeObserver(const void* observer, const QString& keyPath, void* context = nullptr);
  // One registration observing several keys of this object (an object watching its own keys):
  // a notice names the key that changed. Much cheaper than one addObserver per key; key paths
  // with several components in the list are registered one by one. Removal takes the same list.
  void addObserverForKeys(Object* observer, const QStringList& keys, KeyValueObservingOptions options,
                          void* context = nullptr);
  void removeObserverForKeys(const void* observer, const QStringList& keys, void* context = nullptr);
  bool hasObservers() const;
  virtual void observeValueForKeyPath(const QString& keyPath, Object* object,
                                      const KeyValueChange& change, void* context);

  void willChangeValueForKey(const QString& key);
  void didChangeValueForKey(const QString& key);
  void willChangeValuesForKeys(const QStringList& keys);
  void didChangeValuesForKeys(const QStringList& keys);  // in reverse order of the will call
  void willChange(KeyValueChangeKind kind, const IndexSet& indexes, const QString& key);
  void didChange(KeyValueChangeKind kind, const IndexSet& indexes, const QString& key);

 protected:
  // Assigns `value` to `field`, announcing the change of `key` around the assignment.
  template <class T> void setAndNotify(T& field, const T& value, const QString& key) {
    willChangeValueForKey(key);
    field = value;
    didChangeValueForKey(key);
  }
  // Indexed list edits that announce only changes that happen.
  template <class T> bool insertAndNotify(QList<T>& list, const T& value, qsizetype index,
                                          const QString& key) {
    if (index < 0 || index > list.size()) {
      logLine(QStringLiteral("%1: insert index %2 beyond %3 elements of %4")
                  .arg(className()).arg(index).arg(list.size()).arg(key));
      return false;
    }
    IndexSet set(index);
    willChange(KeyValueChangeKind::Insertion, set, key);
    list.insert(index, value);
    didChange(KeyValueChangeKind::Insertion, set, key);
    return true;
  }
  template <class T> bool removeAndNotify(QList<T>& list, qsizetype index, const QString& key) {
    if (index < 0 || index >= list.size()) {
      logLine(QStringLiteral("%1: remove index %2 beyond %3 elements of %4")
                  .arg(className()).arg(index).arg(list.size()).arg(key));
      return false;
    }
    IndexSet set(index);
    willChange(KeyValueChangeKind::Removal, set, key);
    list.removeAt(index);
    didChange(KeyValueChangeKind::Removal, set, key);
    return true;
  }

 private:
  friend class Observation;
  ObservationInfo& observationInfo() const;
  void notifyWill(const QString& key, KeyValueChangeKind kind, const IndexSet& indexes);
  void notifyDid(const QString& key, KeyValueChangeKind kind, const IndexSet& indexes);
  mutable std::unique_ptr<ObservationInfo> observation_;
};

template <class T, class... Args> Ref<T> alloc(Args&&... args) {
  return std::make_shared<T>(std::forward<Args>(args)...);
}
template <class T> Ref<T> create() {
  auto obj = std::make_shared<T>();
  obj->init();
  return obj;
}

// ---- Class description builder -------------------------------------------------------------------

namespace detail {
template <class M> struct SetterArg;
template <class C, class A> struct SetterArg<void (C::*)(A)> { using type = std::decay_t<A>; };
}  // namespace detail

template <class C> class ClassBuilder {
 public:
  explicit ClassBuilder(ClassInfo* info) : info_(info) {}

  static const ClassInfo* build(const char* name, const ClassInfo* superclass,
                                void (*describe)(ClassBuilder<C>&)) {
    std::function<ObjectRef()> factory;
    if constexpr (std::is_default_constructible_v<C> && !std::is_abstract_v<C>) {
      factory = [] { return ObjectRef(std::make_shared<C>()); };
    }
    auto* info = new ClassInfo(QString::fromLatin1(name), superclass, std::move(factory));
    ClassBuilder<C> builder(info);
    describe(builder);
    ClassRegistry::shared().add(info);
    return info;
  }

  // A read-write key through a const getter and a one-argument setter.
  template <class R, class S> ClassBuilder& property(const char* key, R (C::*getter)() const, S setter) {
    using A = typename detail::SetterArg<S>::type;
    PropertyInfo p;
    p.key = QString::fromLatin1(key);
    p.get = [getter](const Object* o) { return toVariant((static_cast<const C*>(o)->*getter)()); };
    QString k = p.key;
    p.set = [setter, k](Object* o, const QVariant& v) {
      bool ok = true;
      A value = fromVariant<A>(v, &ok);
      if (!ok) {
        logLine(QStringLiteral("%1: value of type %2 does not fit key %3")
                    .arg(o->className(), QString::fromLatin1(v.typeName()), k));
        return;
      }
      (static_cast<C*>(o)->*setter)(value);
    };
    info_->addProperty(std::move(p));
    return *this;
  }
  template <class R> ClassBuilder& readOnly(const char* key, R (C::*getter)() const) {
    PropertyInfo p;
    p.key = QString::fromLatin1(key);
    p.get = [getter](const Object* o) { return toVariant((static_cast<const C*>(o)->*getter)()); };
    info_->addProperty(std::move(p));
    return *this;
  }
  // A key given by two functions on QVariant (for computed keys).
  ClassBuilder& computed(const char* key, std::function<QVariant(const C&)> get,
                         std::function<void(C&, const QVariant&)> set = {}) {
    PropertyInfo p;
    p.key = QString::fromLatin1(key);
    p.get = [get](const Object* o) { return get(*static_cast<const C*>(o)); };
    if (set) p.set = [set](Object* o, const QVariant& v) { set(*static_cast<C*>(o), v); };
    info_->addProperty(std::move(p));
    return *this;
  }
  // A to-many key: count, element at index, insert at index, remove at index. The insert and
  // remove functions are the class's own indexed operations and announce their changes.
  template <class E>
  ClassBuilder& toMany(const char* key, std::function<qsizetype(const C&)> count,
                       std::function<E(const C&, qsizetype)> at,
                       std::function<void(C&, const E&, qsizetype)> insert = {},
                       std::function<void(C&, qsizetype)> remove = {}) {
    PropertyInfo p;
    p.key = QString::fromLatin1(key);
    p.toMany = true;
    p.count = [count](const Object* o) { return count(*static_cast<const C*>(o)); };
    p.objectAt = [at](const Object* o, qsizetype i) { return toVariant(at(*static_cast<const C*>(o), i)); };
    p.get = [count, at](const Object* o) {
      const C& c = *static_cast<const C*>(o);
      QVariantList list;
      qsizetype n = count(c);
      list.reserve(n);
      for (qsizetype i = 0; i < n; ++i) list.append(toVariant(at(c, i)));
      return QVariant(list);
    };
    QString k = p.key;
    if (insert) {
      p.insertAt = [insert, k](Object* o, const QVariant& v, qsizetype i) {
        bool ok = true;
        E value = fromVariant<E>(v, &ok);
        if (!ok) {
          logLine(QStringLiteral("%1: element of type %2 does not fit key %3")
                      .arg(o->className(), QString::fromLatin1(v.typeName()), k));
          return;
        }
        insert(*static_cast<C*>(o), value, i);
      };
    }
    if (remove) p.removeAt = [remove](Object* o, qsizetype i) { remove(*static_cast<C*>(o), i); };
    info_->addProperty(std::move(p));
    return *this;
  }
  // A to-many key backed directly by a QList field; edits announce themselves.
  template <class E> ClassBuilder& listField(const char* key, QList<E> C::*field) {
    QString k = QString::fromLatin1(key);
    return toMany<E>(
        key, [field](const C& c) { return (c.*field).size(); },
        [field](const C& c, qsizetype i) { return (c.*field).at(i); },
        [field, k](C& c, const E& v, qsizetype i) { c.listInsert(c.*field, v, i, k); },
        [field, k](C& c, qsizetype i) { c.listRemove(c.*field, i, k); });
  }
  ClassBuilder& alias(const char* alias, const char* key) {
    info_->addAlias(QString::fromLatin1(alias), QString::fromLatin1(key));
    return *this;
  }
  // Observers of `key` are told when any of `affecting` changes.
  ClassBuilder& dependsOn(const char* key, const QStringList& affecting) {
    info_->addDependency(QString::fromLatin1(key), affecting);
    return *this;
  }

 private:
  ClassInfo* info_;
};

}  // namespace tvx

// Inside a class body: declares the class's description.
#define TVX_OBJECT(Class, Super)                                                \
 public:                                                                        \
  using Superclass = Super;                                                     \
  static const ::tvx::ClassInfo& staticClass();                                 \
  const ::tvx::ClassInfo& objectClass() const override { return staticClass(); } \
  template <class E> bool listInsert(QList<E>& l, const E& v, qsizetype i, const QString& k) { \
    return insertAndNotify(l, v, i, k);                                         \
  }                                                                             \
  template <class E> bool listRemove(QList<E>& l, qsizetype i, const QString& k) { \
    return removeAndNotify(l, i, k);                                            \
  }                                                                             \
                                                                                \
 private:

// In the class's source file, followed by a block that describes the keys with `b`:
//   TVX_DEFINE_CLASS(Track) { b.property("number", &Track::number, &Track::setNumber); }
// The class is registered by name the first time its staticClass() is asked for. Each library
// lists the classes an archive may name in its own registration function (registerCoreClasses,
// registerFoundationClasses, ...), which decoding calls first: a static initializer would be
// left out with its object file wherever a program links a static library without naming it.
#define TVX_DEFINE_CLASS(Class)                                              \
  static void tvxDescribe_##Class(::tvx::ClassBuilder<Class>& b);             \
  const ::tvx::ClassInfo& Class::staticClass() {                              \
    static const ::tvx::ClassInfo* info = ::tvx::ClassBuilder<Class>::build( \
        #Class, &Class::Superclass::staticClass(), &tvxDescribe_##Class);     \
    return *info;                                                             \
  }                                                                           \
  static void tvxDescribe_##Class([[maybe_unused]] ::tvx::ClassBuilder<Class>& b)
