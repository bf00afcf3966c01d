// Key-value coding and observation on small model classes.

#include <gtest/gtest.h>

#include <QRectF>

#include "platform/foundation/Log.h"
#include "platform/foundation/Object.h"

namespace tvx {
namespace {

// Exercises reading, writing and observing object properties by string key. Address and Person
// register their accessors under key names, and their setters change a field through setAndNotify
// with the same key, so direct setter calls and keyed writes both reach observers. Most observing
// tests attach a Recorder, change the model and then check the number, order and contents of the
// collected notices. Where the observer is an object without a callback, the notices arrive in its
// observeValueForKeyPath override instead. An observer pointer, a key or path and a context
// pointer together identify a registration, and removal has to repeat them.
class Address : public Object {
  TVX_OBJECT(Address, Object)
 public:
  QString city() const { return city_; }
  void setCity(const QString& c) { setAndNotify(city_, c, QStringLiteral("city")); }

 private:
  QString city_;
};

class Person : public Object {
  TVX_OBJECT(Person, Object)
 public:
  QString name() const { return name_; }
  void setName(const QString& n) { setAndNotify(name_, n, QStringLiteral("name")); }
  double age() const { return age_; }
  void setAge(double a) { setAndNotify(age_, a, QStringLiteral("age")); }
  QRectF frame() const { return frame_; }
  void setFrame(QRectF f) { setAndNotify(frame_, f, QStringLiteral("frame")); }
  Ref<Address> address() const { return address_; }
  void setAddress(const Ref<Address>& a) { setAndNotify(address_, a, QStringLiteral("address")); }
  // Computed on demand from name_ and age_, so there is no setter to announce a change. With name
  // "Bo" and age 4 it yields "Bo (4)".
  QString title() const { return name_ + QStringLiteral(" (") + QString::number(age_) + QStringLiteral(")"); }
  // Public because the replacement test assigns elements directly, between its own willChange and
  // didChange calls. Such assignments announce nothing by themselves.
  QList<ObjectRef> friends_;

 private:
  QString name_;
  double age_ = 0;
  QRectF frame_;
  // Shared with whoever set it, so a city written through the path address.city shows up in the
  // caller's object too. It starts out null, and a path through a null address reads as an invalid
  // variant.
  Ref<Address> address_;
};

TVX_DEFINE_CLASS(Address) { b.property("city", &Address::city, &Address::setCity); }

// The key strings must match those the setters pass to setAndNotify, or observers would wait on a
// key that is never announced. The dependsOn entry is what makes a change of name or age reach
// observers of title, and the alias lets fullName read the value of name.
TVX_DEFINE_CLASS(Person) {
  b.property("name", &Person::name, &Person::setName)
      .property("age", &Person::age, &Person::setAge)
      .property("frame", &Person::frame, &Person::setFrame)
      .property("address", &Person::address, &Person::setAddress)
      .readOnly("title", &Person::title)
      .listField("friends", &Person::friends_)
      .alias("fullName", "name")
      .dependsOn("title", {QStringLiteral("name"), QStringLiteral("age")});
}

// Collects every notice it receives.
struct Recorder {
  struct Notice {
    QString keyPath;
    KeyValueChange change;
  };
  QList<Notice> notices;
  // The lambda captures this recorder by raw pointer, so the recorder must stay alive and at the
  // same address for as long as the observed object can still change.
  ObserverCallback callback() {
    return [this](const QString& kp, Object*, const KeyValueChange& c, void*) { notices.append({kp, c}); };
  }
};

TEST(KeyValueCoding, ReadsAndWritesKeysPathsAndAliases) {
  auto p = create<Person>();
  auto a = create<Address>();
  p->setValueForKey(QStringLiteral("Ada"), QStringLiteral("name"));
  p->setValueForKey(36.5, QStringLiteral("age"));
  p->setValueForKey(toVariant(a), QStringLiteral("address"));
  // Resolves address first and then sets city on the object found there, so the address has to be
  // assigned before this call.
  p->setValueForKeyPath(QStringLiteral("Paris"), QStringLiteral("address.city"));
  EXPECT_EQ(p->name(), "Ada");
  EXPECT_DOUBLE_EQ(p->age(), 36.5);
  EXPECT_EQ(a->city(), "Paris");
  EXPECT_EQ(p->valueForKeyPath(QStringLiteral("address.city")).toString(), "Paris");
  EXPECT_EQ(p->valueForKey(QStringLiteral("fullName")).toString(), "Ada");
  EXPECT_TRUE(p->isKindOf<Object>());
  EXPECT_FALSE(p->isKindOf<Address>());
  EXPECT_EQ(ClassRegistry::shared().classNamed(QStringLiteral("Person")), &Person::staticClass());
  // Objects inside variants compare by identity.
  EXPECT_EQ(toVariant(a), toVariant(a));
  // A second Address with equal contents is still unequal, because identity is compared and not
  // the fields.
  EXPECT_NE(toVariant(a), toVariant(create<Address>()));
  auto made = Person::staticClass().instantiate();
  EXPECT_TRUE(made && made->isKindOfClass(QStringLiteral("Person")));
}

TEST(KeyValueCoding, UnknownKeysAndWrongTypesAreLoggedNotFatal) {
  auto p = create<Person>();
  LogCapture log;
  EXPECT_FALSE(p->valueForKey(QStringLiteral("nope")).isValid());
  p->setValueForKey(1, QStringLiteral("nope"));
  p->setValueForKey(QStringLiteral("x"), QStringLiteral("title"));           // read-only
  p->setValueForKey(toVariant(create<Person>()), QStringLiteral("address"));  // wrong class
  p->setValueForKey(QVariant::fromValue(QRectF(1, 2, 3, 4)), QStringLiteral("age"));  // wrong type
  // One line for the failed read and one for each of the four rejected writes. The count is taken
  // before the path read below, so that read has no part in it.
  EXPECT_EQ(log.lines().size(), 5);
  EXPECT_EQ(p->address(), nullptr);
  EXPECT_DOUBLE_EQ(p->age(), 0);
  EXPECT_FALSE(p->valueForKeyPath(QStringLiteral("address.city")).isValid());  // nil in the middle
}

TEST(KeyValueObserving, SettingCarriesOldAndNewValuesAndPriorNotice) {
  auto p = create<Person>();
  p->setName(QStringLiteral("a"));
  Recorder r;
  // Never given a value: just its address is used, as the context that tells this registration
  // apart.
  int ctx;
  p->addObserver(&r, QStringLiteral("name"), ObservingOld | ObservingNew | ObservingPrior, &ctx, r.callback());
  p->setName(QStringLiteral("b"));
  // One change gives two notices here: the prior one, with the old value and no new one, then the
  // ordinary one with both.
  ASSERT_EQ(r.notices.size(), 2);
  EXPECT_TRUE(r.notices[0].change.isPrior);
  EXPECT_EQ(r.notices[0].change.oldValue.toString(), "a");
  EXPECT_FALSE(r.notices[0].change.hasNew);
  const auto& c = r.notices[1].change;
  EXPECT_FALSE(c.isPrior);
  EXPECT_EQ(c.kind, KeyValueChangeKind::Setting);
  EXPECT_EQ(c.oldValue.toString(), "a");
  EXPECT_EQ(c.newValue.toString(), "b");
  p->removeObserver(&r, QStringLiteral("name"), &ctx);
  p->setName(QStringLiteral("c"));
  EXPECT_EQ(r.notices.size(), 2);
}

TEST(KeyValueObserving, InitialOptionDeliversAtOnce) {
  auto p = create<Person>();
  p->setAge(3);
  Recorder r;
  // The age was set before registration, so the single notice comes from the initial option and
  // not from a change.
  p->addObserver(&r, QStringLiteral("age"), ObservingNew | ObservingInitial, nullptr, r.callback());
  ASSERT_EQ(r.notices.size(), 1);
  EXPECT_DOUBLE_EQ(r.notices[0].change.newValue.toDouble(), 3);
}

TEST(KeyValueObserving, ToManyChangesCarryKindIndexesAndElements) {
  auto p = create<Person>();
  auto f1 = create<Person>(), f2 = create<Person>(), f3 = create<Person>();
  Recorder r;
  p->addObserver(&r, QStringLiteral("friends"), ObservingOld | ObservingNew, nullptr, r.callback());
  p->insertValueAtIndexInPropertyWithKey(toVariant(f1), 0, QStringLiteral("friends"));
  p->insertValueAtIndexInPropertyWithKey(toVariant(f2), 1, QStringLiteral("friends"));
  // Index 1 is taken by f2, which moves up: the list goes from [f1, f2] to [f1, f3, f2].
  p->insertValueAtIndexInPropertyWithKey(toVariant(f3), 1, QStringLiteral("friends"));
  {
    LogCapture log;  // nothing happens, so nothing is announced
    // With three elements, index 9 here and index 7 below are both out of range. Each call logs
    // one line and leaves the list and the recorder untouched.
    p->insertValueAtIndexInPropertyWithKey(toVariant(f3), 9, QStringLiteral("friends"));
    p->removeValueAtIndexFromPropertyWithKey(7, QStringLiteral("friends"));
    EXPECT_EQ(log.lines().size(), 2);
  }
  p->removeValueAtIndexFromPropertyWithKey(0, QStringLiteral("friends"));
  // Three insertions and one removal; the two rejected calls add nothing.
  ASSERT_EQ(r.notices.size(), 4);
  // This reference and rem below point into the recorder's list, so neither may be used once the
  // list is cleared further down.
  const auto& ins = r.notices[2].change;
  EXPECT_EQ(ins.kind, KeyValueChangeKind::Insertion);
  EXPECT_EQ(ins.indexes, IndexSet(1));
  // The value list holds just the affected elements, in step with the indexes. So f3 is at
  // position 0 here although it went into the model at index 1.
  EXPECT_EQ(objectFromVariant(ins.newValue.toList().value(0)), ObjectRef(f3));
  EXPECT_FALSE(ins.hasOld);
  const auto& rem = r.notices[3].change;
  EXPECT_EQ(rem.kind, KeyValueChangeKind::Removal);
  EXPECT_EQ(rem.indexes, IndexSet(0));
  EXPECT_EQ(objectFromVariant(rem.oldValue.toList().value(0)), ObjectRef(f1));
  EXPECT_EQ(p->countOfKey(QStringLiteral("friends")), 2);

  // Several indexes at once, by manual announcement, as a replacement.
  r.notices.clear();
  IndexSet both{0, 1};
  // Has to come before the assignments, since the old elements can no longer be read afterwards.
  // The list is [f3, f2] at this point and [f1, f2] when didChange runs.
  p->willChange(KeyValueChangeKind::Replacement, both, QStringLiteral("friends"));
  p->friends_[0] = f1;
  p->friends_[1] = f2;
  p->didChange(KeyValueChangeKind::Replacement, both, QStringLiteral("friends"));
  ASSERT_EQ(r.notices.size(), 1);
  EXPECT_EQ(r.notices[0].change.kind, KeyValueChangeKind::Replacement);
  EXPECT_EQ(r.notices[0].change.indexes, both);
  EXPECT_EQ(objectFromVariant(r.notices[0].change.oldValue.toList().value(1)), ObjectRef(f2));
  EXPECT_EQ(objectFromVariant(r.notices[0].change.newValue.toList().value(0)), ObjectRef(f1));
}

TEST(KeyValueObserving, NestedTwoKeyAnnouncementsPairUp) {
  auto p = create<Person>();
  p->setName(QStringLiteral("n0"));
  p->setAge(1);
  Recorder r;
  p->addObserver(&r, QStringLiteral("name"), ObservingOld | ObservingNew, nullptr, r.callback());
  p->addObserver(&r, QStringLiteral("age"), ObservingOld | ObservingNew, nullptr, r.callback());
  // The open announcements are now name and age, and the next line adds name again. The inner did
  // closes that second name, then the outer one closes age and name, giving the notices name, age,
  // name. No value changes in between, so a manual pair notifies even when old and new are equal.
  p->willChangeValuesForKeys({QStringLiteral("name"), QStringLiteral("age")});
  p->willChangeValueForKey(QStringLiteral("name"));  // nested again for the same key
  p->didChangeValueForKey(QStringLiteral("name"));
  p->didChangeValuesForKeys({QStringLiteral("name"), QStringLiteral("age")});
  ASSERT_EQ(r.notices.size(), 3);
  EXPECT_EQ(r.notices[0].keyPath, "name");
  EXPECT_EQ(r.notices[1].keyPath, "age");  // did in reverse order of will
  EXPECT_EQ(r.notices[2].keyPath, "name");
  EXPECT_EQ(r.notices[1].change.oldValue.toDouble(), 1);
}

TEST(KeyValueObserving, KeyPathReattachesWhenMiddleObjectIsReplaced) {
  auto p = create<Person>();
  auto a1 = create<Address>(), a2 = create<Address>();
  a1->setCity(QStringLiteral("Oslo"));
  a2->setCity(QStringLiteral("Rome"));
  p->setAddress(a1);
  Recorder r;
  p->addObserver(&r, QStringLiteral("address.city"), ObservingOld | ObservingNew, nullptr, r.callback());
  a1->setCity(QStringLiteral("Bergen"));
  ASSERT_EQ(r.notices.size(), 1);
  // The notice names the full path as registered, not the key city that changed on the Address.
  EXPECT_EQ(r.notices[0].keyPath, "address.city");
  EXPECT_EQ(r.notices[0].change.oldValue.toString(), "Oslo");

  p->setAddress(a2);  // the middle object changes: one notice with the path's old and new values
  ASSERT_EQ(r.notices.size(), 2);
  EXPECT_EQ(r.notices[1].change.oldValue.toString(), "Bergen");
  EXPECT_EQ(r.notices[1].change.newValue.toString(), "Rome");

  a1->setCity(QStringLiteral("ignored"));  // detached from the old middle object
  EXPECT_EQ(r.notices.size(), 2);
  a2->setCity(QStringLiteral("Milan"));    // attached to the new one
  ASSERT_EQ(r.notices.size(), 3);
  EXPECT_EQ(r.notices[2].change.newValue.toString(), "Milan");

  // The path now ends at a null object, so the notice carries an invalid new value.
  p->setAddress(nullptr);
  ASSERT_EQ(r.notices.size(), 4);
  EXPECT_FALSE(r.notices[3].change.newValue.isValid());
  // Must follow the setAddress(nullptr) above: until then the Person also holds a2, and the reset
  // would not free it.
  a2.reset();  // a freed former middle object leaves nothing dangling
  p->setAddress(a1);
  EXPECT_EQ(r.notices.size(), 5);
}

TEST(KeyValueObserving, DependentKeysNotifyTheirObservers) {
  auto p = create<Person>();
  Recorder r;
  p->addObserver(&r, QStringLiteral("title"), ObservingNew, nullptr, r.callback());
  p->setName(QStringLiteral("Bo"));
  p->setAge(4);
  // One notice for each key title depends on: first "Bo (0)", then "Bo (4)".
  ASSERT_EQ(r.notices.size(), 2);
  EXPECT_EQ(r.notices[1].change.newValue.toString(), "Bo (4)");
}

TEST(KeyValueObserving, RemovingObserversDuringDeliveryIsSafe) {
  auto p = create<Person>();
  int first = 0, second = 0, third = 0;
  // Three distinct addresses that serve as observer identities; their values are never read.
  int tag1, tag2, tag3;
  p->addObserver(&tag1, QStringLiteral("age"), ObservingNew, nullptr,
                 [&](const QString&, Object*, const KeyValueChange&, void*) {
                   ++first;
                   p->removeObserver(&tag1, QStringLiteral("age"));  // itself
                   p->removeObserver(&tag2, QStringLiteral("age"));  // the next one, not yet called
                 });
  p->addObserver(&tag2, QStringLiteral("age"), ObservingNew, nullptr,
                 [&](const QString&, Object*, const KeyValueChange&, void*) { ++second; });
  p->addObserver(&tag3, QStringLiteral("age"), ObservingNew, nullptr,
                 [&](const QString&, Object*, const KeyValueChange&, void*) { ++third; });
  // The first callback runs and removes itself and the second, which is then skipped although it
  // was registered when delivery began. The third is still reached, and the next change finds it
  // alone, hence the counts 1, 0 and 2.
  p->setAge(1);
  p->setAge(2);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(third, 2);
}

TEST(KeyValueObserving, ObserverObjectsReceiveTheirNotices) {
  struct Watcher : Object {
    int count = 0;
    void* seen = nullptr;
    void observeValueForKeyPath(const QString&, Object*, const KeyValueChange&, void* ctx) override {
      ++count;
      seen = ctx;
    }
  };
  auto p = create<Person>();
  auto w = std::make_shared<Watcher>();
  static int ctx;
  // Without a callback argument, the notice goes to the observer's own observeValueForKeyPath,
  // along with the context given here.
  p->addObserver(w.get(), QStringLiteral("name"), ObservingNew, &ctx);
  p->setName(QStringLiteral("x"));
  EXPECT_EQ(w->count, 1);
  EXPECT_EQ(w->seen, &ctx);
  p->removeObserver(w.get(), QStringLiteral("name"), &ctx);
  EXPECT_FALSE(p->hasObservers());
}

// One registration for several keys names the changed key in each notice, follows dependent
// keys, leaves key paths to their own registrations and ends with one removal.
TEST(KeyValueObserving, SeveralKeysOfOneRegistration) {
  struct Watcher : Object {
    QStringList seen;
    // Appended together with seen, so an old value has the same position as the key it belongs to.
    QVariantList old;
    void observeValueForKeyPath(const QString& kp, Object*, const KeyValueChange& c, void*) override {
      seen.append(kp);
      old.append(c.oldValue);
    }
  };
  auto p = create<Person>();
  // Set before registering, because replacing the middle object of an observed path would add a
  // notice of its own for address.city.
  p->setAddress(create<Address>());
  auto w = std::make_shared<Watcher>();
  static int ctx;
  const QStringList keys{QStringLiteral("name"), QStringLiteral("title"), QStringLiteral("address.city")};
  p->addObserverForKeys(w.get(), keys, ObservingOld | ObservingNew, &ctx);
  p->setName(QStringLiteral("Al"));
  p->setAge(3);
  p->address()->setCity(QStringLiteral("Oslo"));
  // Setting the name reports name and the dependent title. Setting the age reports title alone, as
  // age is not among the keys.
  EXPECT_EQ(w->seen, (QStringList{"name", "title", "title", "address.city"}));
  EXPECT_EQ(w->old.value(0).toString(), "");
  // Position 2 is the title notice caused by setAge, so its old value has the new name but still
  // the initial age 0.
  EXPECT_EQ(w->old.value(2).toString(), "Al (0)");
  // A single-key removal does not take the several-key registration.
  LogCapture log;
  p->removeObserver(w.get(), QStringLiteral("name"), &ctx);
  EXPECT_EQ(log.lines().size(), 1);
  // Takes the same key list and context as the registration and ends it for the three keys at
  // once, so the later name change adds nothing to the four notices.
  p->removeObserverForKeys(w.get(), keys, &ctx);
  EXPECT_FALSE(p->hasObservers());
  p->setName(QStringLiteral("Bo"));
  EXPECT_EQ(w->seen.size(), 4);
}

}  // namespace
}  // namespace tvx
