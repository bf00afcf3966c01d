// Keyed archives of the container, its tracks, objects and key frames: a round trip in memory,
// and archives with unusable values that must fail with an error.

#include "CompositionFixtures.h"
#include "composition/CompositionArchiving.h"
#include "platform/foundation/KeyedArchiver.h"

namespace tvx {
namespace {

// Writes its fields, then lets a test overwrite some of them (the last write of a key wins).
std::function<void(KeyedArchiver&, const Object&)> gTamper;
Ref<CompositionBaseObject> otherObject;  // another object of the archived container

class TamperedObject : public CompositionBaseObject {
  TVX_OBJECT(TamperedObject, CompositionBaseObject)
 public:
  void encodeWithCoder(KeyedArchiver& coder) const override {
    CompositionBaseObject::encodeWithCoder(coder);
    if (gTamper) gTamper(coder, *this);
  }
};
TVX_DEFINE_CLASS(TamperedObject) {}

class TamperedState : public CompositionBaseState {
  TVX_OBJECT(TamperedState, CompositionBaseState)
 public:
  void encodeWithCoder(KeyedArchiver& coder) const override {
    CompositionBaseState::encodeWithCoder(coder);
    if (gTamper) gTamper(coder, *this);
  }
};
TVX_DEFINE_CLASS(TamperedState) {}

class ArchiveTest : public test::DocumentFixture {
 protected:
  void TearDown() override {
    gTamper = nullptr;
    otherObject.reset();
    DocumentFixture::TearDown();
  }
  template <class T> Ref<T> place(double start, double end) {
    auto o = alloc<T>();
    o->initWithCompositionObjectsContainer(container);
    o->setStartTimeEndTime(CompositionTime(start), CompositionTime(end));
    container->addObject(o);
    return o;
  }
  Ref<CompositionObjectsContainer> roundTrip(QString* error) {
    QString writeError;
    QByteArray data = archivedDataWithRootObject(container, &writeError);
    EXPECT_TRUE(writeError.isEmpty()) << writeError.toStdString();
    return objectFromVariant<CompositionObjectsContainer>(
        unarchiveObjectWithData(data, compositionArchiveClasses(), error));
  }
};

TEST_F(ArchiveTest, ContainerRoundTripKeepsTheModel) {
  container->setCanvasSize(QSizeF(800, 600));
  container->setBackgroundColor1(Color::calibratedRGB(0.1f, 0.2f, 0.3f, 0.4f));
  container->setBackgroundColor2(Color::deviceWhite(0.25f, 1));
  container->setAudioExtentScale(0.75f);
  auto a = place<CompositionBaseObject>(1, 5);
  auto b = place<CompositionBaseObject>(2, 9);
  a->setName(QStringLiteral("first"));
  a->setMetaDataObject(QStringLiteral("v"), QStringLiteral("k"));
  a->setPropertyNames({QStringLiteral("A.nib")});
  a->enableAnimations();
  auto frame = a->createNewStateForTime(ObjectTime(2.5));
  frame->setEffects({QVariantMap{{"name", "CIBloom"}}});
  frame->setEffectValue(1.5, QStringLiteral("CIBloom"), QStringLiteral("inputRadius"));
  frame->setDisabled(true);
  a->addNewState(frame);
  a->addDependentTrack(b);
  b->containerTrack()->setTrackLocked(true);

  QString error;
  auto decoded = roundTrip(&error);
  ASSERT_TRUE(decoded) << error.toStdString();
  EXPECT_EQ(decoded->canvasSize(), QSizeF(800, 600));
  EXPECT_EQ(decoded->backgroundColor1(), Color::calibratedRGB(0.1f, 0.2f, 0.3f, 0.4f));
  EXPECT_EQ(decoded->backgroundColor2(), Color::deviceWhite(0.25f, 1));
  EXPECT_FLOAT_EQ(decoded->audioExtentScale(), 0.75f);
  EXPECT_EQ(decoded->previewRenderMode(), 0);  // not archived
  ASSERT_EQ(decoded->countOfObjects(), 2);
  ASSERT_EQ(decoded->tracks().size(), 2);

  auto da = decoded->objectInObjectsAtIndex(0), db = decoded->objectInObjectsAtIndex(1);
  EXPECT_EQ(da->name(), QStringLiteral("first"));
  EXPECT_EQ(da->uniqueID(), a->uniqueID());
  EXPECT_EQ(da->compositionObjectHash(), a->compositionObjectHash());
  EXPECT_EQ(da->startTime(), CompositionTime(1));
  EXPECT_EQ(da->endTime(), CompositionTime(5));
  EXPECT_EQ(da->metaDataObjectForKey(QStringLiteral("k")), QVariant(QStringLiteral("v")));
  EXPECT_EQ(da->propertyNames(), (QStringList{"CompositionInspectorReset.nib", "A.nib"}));
  EXPECT_TRUE(da->isAnimationEnabled());
  ASSERT_EQ(da->countOfStates(), 2);
  EXPECT_EQ(da->objectInStatesAtIndex(0), da->noneAnimationState());  // identity survives
  auto df = da->objectInStatesAtIndex(1);
  EXPECT_EQ(df->baseObject(), da);
  EXPECT_EQ(df->time(), ObjectTime(2.5));
  EXPECT_TRUE(df->isDisabled());
  EXPECT_EQ(df->effects().size(), 1);
  EXPECT_DOUBLE_EQ(df->effectValue(QStringLiteral("CIBloom"), QStringLiteral("inputRadius")).toDouble(), 1.5);
  EXPECT_TRUE(da->isDependentTrack(db.get()));
  EXPECT_EQ(db->owningTrack(), da);
  EXPECT_EQ(db->objectsContainer(), decoded);
  EXPECT_EQ(da->containerTrack(), decoded->tracks().at(0));
  EXPECT_TRUE(decoded->tracks().at(0)->containsClip(da.get()));
  EXPECT_TRUE(db->containerTrack()->trackLocked());

  // Decoded objects record their changes like new ones.
  decoded->setDocument(document);
  endPass();
  da->setName(QStringLiteral("renamed"));
  endPass();
  um->undo();
  EXPECT_EQ(da->name(), QStringLiteral("first"));
}

struct BrokenCase {
  const char* name;
  std::function<void(KeyedArchiver&, const Object&)> tamper;
  const char* errorFragment;
};

class BrokenArchiveTest : public ArchiveTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenArchiveTest, FailsWithAnError) {
  auto o = place<TamperedObject>(1, 5);
  auto s = alloc<TamperedState>();
  s->initWithCompositionBaseObject(o);
  o->setStates({s});
  auto other = place<CompositionBaseObject>(6, 7);
  gTamper = [&](KeyedArchiver& coder, const Object& which) {
    if (which.isKindOf<TamperedObject>() || which.isKindOf<TamperedState>()) GetParam().tamper(coder, which);
  };
  otherObject = other;
  QString error;
  auto decoded = roundTrip(&error);
  EXPECT_FALSE(decoded);
  EXPECT_TRUE(error.contains(QString::fromLatin1(GetParam().errorFragment))) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenArchiveTest,
    ::testing::Values(
        BrokenCase{"NegativeStart",
                   [](KeyedArchiver& c, const Object& w) {
                     if (w.isKindOf<TamperedObject>()) c.encodeDouble(-1, QStringLiteral("startTime"));
                   },
                   "time span"},
        BrokenCase{"EndNotFinite",
                   [](KeyedArchiver& c, const Object& w) {
                     if (w.isKindOf<TamperedObject>()) c.encodeDouble(INFINITY, QStringLiteral("endTime"));
                   },
                   "time span"},
        BrokenCase{"EndBeforeStart",
                   [](KeyedArchiver& c, const Object& w) {
                     if (w.isKindOf<TamperedObject>()) c.encodeDouble(0.5, QStringLiteral("endTime"));
                   },
                   "time span"},
        BrokenCase{"NegativeKeyFrameTime",
                   [](KeyedArchiver& c, const Object& w) {
                     if (w.isKindOf<TamperedState>()) c.encodeDouble(-2, QStringLiteral("time"));
                   },
                   "key frame has the time"},
        BrokenCase{"KeyFrameOfAnotherObject",
                   [](KeyedArchiver& c, const Object& w) {
                     if (w.isKindOf<TamperedState>()) c.encodeObject(otherObject, QStringLiteral("object"));
                   },
                   "belongs to another object"},
        BrokenCase{"KeyFramesNotAnArray",
                   [](KeyedArchiver& c, const Object& w) {
                     if (w.isKindOf<TamperedObject>()) c.encodeString(QStringLiteral("x"), QStringLiteral("states"));
                   },
                   "not an array"},
        BrokenCase{"TrackOfTheWrongClass",
                   [](KeyedArchiver& c, const Object& w) {
                     if (w.isKindOf<TamperedObject>()) c.encodeObject(otherObject, QStringLiteral("key_containerTrack"));
                   },
                   "CompositionObjectsContainerTrack"},
        BrokenCase{"EffectValuesNotDictionaries",
                   [](KeyedArchiver& c, const Object& w) {
                     if (w.isKindOf<TamperedState>())
                       c.encodeDictionary(QVariantMap{{"CIBloom", 3}}, QStringLiteral("key_effectValues"));
                   },
                   "not a dictionary"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tvx
