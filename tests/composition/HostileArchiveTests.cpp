// Hostile archives: decoded graphs whose links would make an object own itself (its own
// dependent, further down too, its own owner, a triggered state that is no triggered state, a
// transition linked to itself, objects kept where only styles or plain values belong) are
// refused with an error; the links back up are weak, so what
// opens is freed with its document.

#include "ArchiveTree.h"
#include "CompositionFixtures.h"
#include "composition/CompositionArchiving.h"
#include "composition/CompositionTransition.h"
#include "composition/CompositionTriggeredStates.h"
#include "platform/foundation/KeyedArchiver.h"

namespace tvx::test {
namespace {

// Makes one good archive from a small object graph and tries the decoder on it, altered and as it
// is. A refusal case rewrites a link in its own ArchiveTree and expects an invalid result with a
// message, because a cycle of owning pointers would never be freed. The other test decodes the
// untouched bytes and follows the objects with weak pointers after the root is dropped. The edits
// find their targets by the class names, object names and keys that archive() produces, so the
// graph and the edits have to change together.
class HostileArchiveTest : public DocumentFixture {
 protected:
  Ref<CompositionRectangularObject> visible(double start, double end) {
    auto o = alloc<CompositionRectangularObject>();
    o->initWithCompositionObjectsContainer(container);
    o->setStartTimeEndTime(CompositionTime(start), CompositionTime(end));
    container->addObject(o);
    return o;
  }
  // Owner "A" with dependent "B", a transition from A to "C", a triggered state on A.
  QByteArray archive() {
    // B has the span of its owner A, while C starts at 8, before A ends at 10, so the transition
    // has a stretch where both ends are present.
    auto a = visible(0, 10), b = visible(0, 10), c = visible(8, 15);
    a->setName(QStringLiteral("A"));
    b->setName(QStringLiteral("B"));
    c->setName(QStringLiteral("C"));
    // This link also matters to the second test, which finds the dependent in the decoded graph by
    // its owning track.
    a->addDependentTrack(b);
    auto t = alloc<CompositionTransition>();
    t->initWithStartObjectAndEndObject(a, c, container);
    container->addObject(t);
    t->setupTimes();
    auto state = alloc<CompositionBaseTriggeredState>();
    state->initWithStartTimeEndTime(1, 2);
    a->addTriggeredState(state);
    QString error;
    const QByteArray data = archivedDataWithRootObject(container, &error);
    // ASSERT returns without a value and cannot be used in a function that returns one, so a
    // failure is noted here and the bytes are returned all the same.
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return data;
  }
};

TEST_F(HostileArchiveTest, GraphsThatWouldOwnThemselvesAreRefused) {
  const QString rect = QStringLiteral("CompositionRectangularObject");
  const QString box = QStringLiteral("CompositionObjectsContainer");
  const struct {
    const char* name;
    std::function<void(ArchiveTree&)> edit;
    // Null means that any message will do; a text must occur somewhere in the error.
    const char* error;
  } cases[] = {
      {"its own dependent",
       [&](ArchiveTree& t) {
         const qsizetype a = t.indexWhere(rect, QStringLiteral("name"), QStringLiteral("A"));
         // An archived object refers to another by its index in the object table, so writing the
         // index of A into A's own list makes the shortest possible cycle.
         t.setArray(a, QStringLiteral("dependentTracks"), {ArchiveTree::uid(a)});
       },
       "among its own dependents"},
      {"a dependent that owns its owner",
       [&](ArchiveTree& t) {
         const qsizetype a = t.indexWhere(rect, QStringLiteral("name"), QStringLiteral("A"));
         const qsizetype b = t.indexWhere(rect, QStringLiteral("name"), QStringLiteral("B"));
         // A already lists B, so this closes a cycle of two. A check that compares an object just
         // with its direct dependents would miss it.
         t.setArray(b, QStringLiteral("dependentTracks"), {ArchiveTree::uid(a)});
       },
       "among its own dependents"},
      {"its own owner",
       [&](ArchiveTree& t) {
         const qsizetype b = t.indexWhere(rect, QStringLiteral("name"), QStringLiteral("B"));
         t.editAt(b, [&](QVariantMap& d) { d[QStringLiteral("owningTrack")] = ArchiveTree::uid(b); });
       },
       "its own owner"},
      {"a triggered state that is the container",
       [&](ArchiveTree& t) {
         const qsizetype a = t.indexWhere(rect, QStringLiteral("name"), QStringLiteral("A"));
         const qsizetype c = t.indexOf(QStringLiteral("CompositionObjectsContainer"));
         // The class is a known one, so it is the place that makes it wrong: the container would
         // be held by an object that it holds itself.
         t.setArray(a, QStringLiteral("key_triggeredStates"), {ArchiveTree::uid(c)});
       },
       "the triggered states of"},
      {"a transition from itself",
       [&](ArchiveTree& t) {
         const qsizetype x = t.indexOf(QStringLiteral("CompositionTransition"));
         // The transition becomes its own start object. The expected message shows that it is
         // refused for its kind, since a transition is no visible object.
         t.editAt(x, [&](QVariantMap& d) { d[QStringLiteral("key_fromObject")] = ArchiveTree::uid(x); });
       },
       "is not a visible object"},
      {"the container among its own styles",
       [&](ArchiveTree& t) {
         const qsizetype c = t.indexOf(box);
         t.setArray(c, QStringLiteral("key_projectMouseVisualizations"), {ArchiveTree::uid(c)});
       },
       nullptr},
      {"an object among the container's styles",
       [&](ArchiveTree& t) {
         t.setArray(t.indexOf(box), QStringLiteral("key_projectTextVisualizations"),
                    {ArchiveTree::uid(t.indexWhere(rect, QStringLiteral("name"), QStringLiteral("A")))});
       },
       nullptr},
      {"the container as a track",
       [&](ArchiveTree& t) {
         const qsizetype c = t.indexOf(box);
         t.setArray(c, QStringLiteral("key_containerTracks"), {ArchiveTree::uid(c)});
       },
       nullptr},
      {"the container in an object's metadata",
       [&](ArchiveTree& t) {
         // Metadata is meant for plain values. A container in there would be owned by one of its
         // own objects.
         t.setDictionary(t.indexWhere(rect, QStringLiteral("name"), QStringLiteral("A")), QStringLiteral("key_metaData"),
                         QStringLiteral("x"), ArchiveTree::uid(t.indexOf(box)));
       },
       nullptr},
      {"the object in its own key frame's effect values",
       [&](ArchiveTree& t) {
         const qsizetype a = t.indexWhere(rect, QStringLiteral("name"), QStringLiteral("A"));
         const QVariantMap dict = t.objects().value(a).toMap();
         // The key frame is an object of its own in the table, so its index is read from the
         // reference in A's dictionary before its entries can be changed.
         const qsizetype state = qsizetype(dict.value(QStringLiteral("noneAnimationState")).value<PropertyListUid>().value);
         t.setDictionary(state, QStringLiteral("key_effectValues"), QStringLiteral("x"), ArchiveTree::uid(a));
       },
       nullptr},
      {"the object in its own key frame's effects",
       [&](ArchiveTree& t) {
         const qsizetype a = t.indexWhere(rect, QStringLiteral("name"), QStringLiteral("A"));
         const QVariantMap dict = t.objects().value(a).toMap();
         const qsizetype state = qsizetype(dict.value(QStringLiteral("noneAnimationState")).value<PropertyListUid>().value);
         // Effects are a list where the case before fills a dictionary, and this place has a
         // message of its own.
         t.setArray(state, QStringLiteral("key_effects"), {ArchiveTree::uid(a)});
       },
       "the effects of a key frame hold an object"},
      {"a chapter mark that is the container",
       [&](ArchiveTree& t) {
         const qsizetype c = t.indexOf(box);
         t.setArray(c, QStringLiteral("key_chapterMarks"), {ArchiveTree::uid(c)});
       },
       nullptr},
  };
  const QByteArray data = archive();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tree from the same bytes for each case keeps the edits from adding up.
    ArchiveTree tree(data);
    c.edit(tree);
    QString error;
    const QVariant decoded = unarchiveObjectWithData(tree.data(), compositionArchiveClasses(), &error);
    EXPECT_FALSE(decoded.isValid());
    EXPECT_FALSE(error.isEmpty());
    if (c.error) {
      EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
    }
  }
}

TEST_F(HostileArchiveTest, AnOpenedGraphIsFreedWithItsRoot) {
  const QByteArray data = archive();
  std::weak_ptr<CompositionObjectsContainer> root;
  // Weak pointers observe the objects without keeping them alive.
  std::weak_ptr<CompositionBaseObject> transition, dependent;
  {
    // The inner block ends the life of the decoded root, the one strong reference the test holds.
    QString error;
    auto decoded = objectFromVariant<CompositionObjectsContainer>(
        unarchiveObjectWithData(data, compositionArchiveClasses(), &error));
    ASSERT_TRUE(decoded) << error.toStdString();
    root = decoded;
    for (const auto& o : decoded->objects()) {
      if (o->owningTrack()) dependent = o;
      if (CompositionObjectsContainer::isTransition(*o)) transition = o;
    }
    // A weak pointer that was never set also reads as expired. Without these two checks the
    // expectations below would pass even if the objects had not been found.
    ASSERT_FALSE(dependent.expired());
    ASSERT_FALSE(transition.expired());
  }
  // The graph made by archive() still lives in the fixture's container, but these pointers refer
  // to the decoded objects, so they expire unless a strong link among those leads back up.
  EXPECT_TRUE(root.expired());
  EXPECT_TRUE(transition.expired());
  EXPECT_TRUE(dependent.expired());
}

}  // namespace
}  // namespace tvx::test
