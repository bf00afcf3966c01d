// Key codes, index-set archives, view builders and bindings of the ui layer.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Bindings.h"
#include "platform/ui/IndexSetCodec.h"
#include "platform/ui/KeyEvents.h"
#include "platform/ui/ViewBuilders.h"

using namespace tvx;
using namespace tvx::ui;

// Checks four independent helpers: key translation, index sets in keyed archives, views built by
// name, and values bound between a model and a receiver. The last two use registries that outlive
// a test, so a name registered there is also cleared there. In the bindings test the model holds a
// list of numbers and the receiver takes an IndexSet, with ListTransformer converting in each
// direction.
TEST(KeyEvents, QtKeysGiveTheMacKeyCodes) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    int code;  // -1: no key code
  } cases[] = {
      {Qt::Key_Space, {}, 49},       {Qt::Key_Backspace, {}, 51},   {Qt::Key_Escape, {}, 53},
      {Qt::Key_Delete, {}, 117},     {Qt::Key_Left, {}, 123},       {Qt::Key_Right, {}, 124},
      {Qt::Key_Down, {}, 125},       {Qt::Key_Up, {}, 126},         {Qt::Key_Return, {}, 36},
      {Qt::Key_Tab, {}, 48},         {Qt::Key_Backtab, Qt::ShiftModifier, 48},
      {Qt::Key_A, {}, 0},            {Qt::Key_R, Qt::ShiftModifier, 15},
      {Qt::Key_1, {}, 18},           {Qt::Key_1, Qt::KeypadModifier, 83},
      {Qt::Key_Enter, Qt::KeypadModifier, 76}, {Qt::Key_F1, {}, 122},
      {Qt::Key_Colon, Qt::ShiftModifier, 41},  {Qt::Key_MediaPlay, {}, -1},
  };
  for (const Case& c : cases) {
    auto code = macKeyCodeForQtKey(c.key, c.modifiers);
    // Code 0 is a real result, that of the A key, so a missing code falls back to 9999 below. With
    // value_or(0) a lost A would still pass.
    if (c.code < 0)
      EXPECT_FALSE(code.has_value()) << std::hex << c.key;
    else
      EXPECT_EQ(code.value_or(9999), c.code) << std::hex << c.key;
  }
  QKeyEvent event(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  EXPECT_EQ(macKeyCodeForKeyEvent(event).value_or(0), kKeyCodeForwardDelete);
}

TEST(IndexSetArchive, RoundTripsRunsAndSingles) {
  for (const IndexSet& set : {IndexSet(), IndexSet{4}, IndexSet{2, 3, 4}, IndexSet{0, 2, 3, 200, 201, 70000}}) {
    // Starts with a stray index, so a decode that merely added to the set, or left it alone when
    // the archived set is empty, would fail the comparison.
    IndexSet back{99};
    QString error;
    ASSERT_TRUE(indexSetFromArchive(archivedIndexSet(set), &back, &error)) << error.toStdString();
    EXPECT_EQ(back, set);
  }
}

TEST(IndexSetArchive, ArchivedAsAMutableIndexSetAndNestsInOtherArchives) {
  const QByteArray data = archivedDataWithRootObject(QVariantList{QVariant::fromValue(IndexSet{1, 5})});
  const QVariant root = unarchiveObjectWithData(data, {});
  ASSERT_EQ(root.toList().size(), 1);
  EXPECT_EQ(root.toList()[0].value<IndexSet>(), (IndexSet{1, 5}));
  EXPECT_TRUE(data.contains("NSMutableIndexSet"));
  // 1 and 5 are not neighbours and so make two runs, the case that is stored as range data.
  EXPECT_TRUE(data.contains("NSRangeData"));
}

// A hand-made archive of one index-set object with the given fields.
static QByteArray indexSetArchive(const QVariantMap& fields) {
  // The uids are positions in the $objects list: 0 is the $null marker, 1 the index set that root
  // points to, 2 its class description. Reordering that list means changing the uids too.
  QVariantMap object = fields;
  object.insert(QStringLiteral("$class"), QVariant::fromValue(PropertyListUid{2}));
  QVariantMap cls{{QStringLiteral("$classname"), QStringLiteral("NSMutableIndexSet")},
                  {QStringLiteral("$classes"), QVariantList{QStringLiteral("NSMutableIndexSet"),
                                                            QStringLiteral("NSIndexSet"), QStringLiteral("NSObject")}}};
  QVariantMap top{{QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
                  {QStringLiteral("$version"), 100000},
                  {QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), QVariant::fromValue(PropertyListUid{1})}}},
                  {QStringLiteral("$objects"), QVariantList{QStringLiteral("$null"), object, cls}}};
  return PropertyList::write(top, PropertyListFormat::Binary);
}

TEST(IndexSetArchive, MalformedArchivesAreErrors) {
  struct Case {
    const char* what;
    QVariantMap fields;
  } cases[] = {
      {"negative count", {{"NSRangeCount", -1}}},
      {"negative location", {{"NSRangeCount", 1}, {"NSLocation", -3}, {"NSLength", 1}}},
      {"empty run", {{"NSRangeCount", 1}, {"NSLocation", 3}, {"NSLength", 0}}},
      {"huge run", {{"NSRangeCount", 1}, {"NSLocation", 0}, {"NSLength", qlonglong(1) << 40}}},
      {"truncated range data", {{"NSRangeCount", 2}, {"NSRangeData", QByteArray("\x01\x01\x05", 3)}}},
      {"overlapping runs", {{"NSRangeCount", 2}, {"NSRangeData", QByteArray("\x01\x03\x02\x01", 4)}}},
      {"endless number", {{"NSRangeCount", 2}, {"NSRangeData", QByteArray(20, char(0x80))}}},
  };
  // Range data holds a location and a length for each run. The bytes 1, 3, 2, 1 thus give a run
  // over 1 to 3 and another at 2, which is already covered. Three bytes for two runs lack the last
  // length.
  for (const Case& c : cases) {
    IndexSet out;
    QString error;
    EXPECT_FALSE(indexSetFromArchive(indexSetArchive(c.fields), &out, &error)) << c.what;
    EXPECT_FALSE(error.isEmpty()) << c.what;
  }
  IndexSet out;
  // The well-formed counterpart: location 1 with length 2, then location 5 with length 1, gives 1,
  // 2 and 5. It also proves the hand-made wrapper acceptable, so the failures above come from the
  // fields.
  EXPECT_TRUE(indexSetFromArchive(indexSetArchive({{"NSRangeCount", 2}, {"NSRangeData", QByteArray("\x01\x02\x05\x01", 4)}}), &out));
  EXPECT_EQ(out, (IndexSet{1, 2, 5}));
  EXPECT_FALSE(indexSetFromArchive(QByteArray("not an archive"), &out));
  EXPECT_FALSE(indexSetFromArchive(archivedDataWithRootObject(QStringLiteral("text")), &out));
}

TEST(ViewBuilders, BuildByNibNameWithOrWithoutSuffix) {
  Object* seenOwner = nullptr;
  // The lambda refers to a local of this test, so it has to be unregistered before that local goes
  // away.
  registerViewBuilder(QStringLiteral("TestPane.nib"), [&](Object* owner) {
    seenOwner = owner;
    NibContents nib;
    nib.topLevel = new QWidget;
    auto* box = new QCheckBox(nib.topLevel);
    nib.outlets.insert(QStringLiteral("box"), box);
    return nib;
  });
  auto owner = create<Object>();
  auto nib = loadNibNamed(QStringLiteral("TestPane"), owner.get());
  ASSERT_TRUE(nib.has_value());
  EXPECT_EQ(seenOwner, owner.get());
  EXPECT_NE(nib->outlet<QCheckBox>(QStringLiteral("box")), nullptr);
  EXPECT_EQ(nib->outlet<QLabel>(QStringLiteral("box")), nullptr);  // another type
  EXPECT_EQ(nib->outlet<QCheckBox>(QStringLiteral("missing")), nullptr);
  delete nib->topLevel;
  unregisterViewBuilder(QStringLiteral("TestPane"));

  LogCapture log;
  // The view was registered with the suffix and unregistered without it, and is now asked for with
  // it: both spellings mean one entry, and the message uses the short one.
  EXPECT_FALSE(loadNibNamed(QStringLiteral("TestPane.nib"), owner.get()).has_value());
  EXPECT_TRUE(log.contains(QStringLiteral("unable to load nib named 'TestPane'")));
}

namespace {
class Model : public Object {
  TVX_OBJECT(Model, Object)
 public:
  QVariant selection() const { return selection_; }
  void setSelection(const QVariant& v) { setAndNotify(selection_, v, QStringLiteral("selection")); }
  // Counts writes that arrive through the computed property; a direct setSelection() call does not
  // raise it.
  int sets = 0;

 private:
  QVariant selection_;
};
TVX_DEFINE_CLASS(Model) {
  b.computed("selection", [](const Model& m) { return m.selection(); },
             [](Model& m, const QVariant& v) {
               ++m.sets;
               m.setSelection(v);
             });
}

// Index sets to and from lists of numbers.
class ListTransformer : public ValueTransformer {
 public:
  QVariant transformedValue(const QVariant& v) const override {
    IndexSet set;
    for (const QVariant& n : v.toList()) set.add(n.toInt());
    return QVariant::fromValue(set);
  }
  bool allowsReverseTransformation() const override { return true; }
  QVariant reverseTransformedValue(const QVariant& v) const override {
    QVariantList list;
    for (qsizetype i : v.value<IndexSet>()) list.append(int(i));
    return list;
  }
};
}  // namespace

TEST(Bindings, ValuesFlowBothWaysThroughAReversibleTransformer) {
  ValueTransformer::setValueTransformer(QStringLiteral("ListTransformer"), std::make_shared<ListTransformer>());
  auto model = create<Model>();
  model->setSelection(QVariantList{1});
  // Lives outside the block because the receiver refers to it and it is read again after the
  // bindings are gone.
  QList<IndexSet> received;
  {
    Bindings bindings;
    bindings.expose(QStringLiteral("selectedIndexes"), [&](const QVariant& v) { received.append(v.value<IndexSet>()); });
    // Binding delivers the model's current value at once: the list {1} passes through the
    // transformer, found by its registered name, and arrives as IndexSet{1}.
    bindings.bind(QStringLiteral("selectedIndexes"), model, QStringLiteral("selection"),
                  {{QString::fromLatin1(kValueTransformerNameBindingOption), QStringLiteral("ListTransformer")}});
    ASSERT_NE(bindings.infoForBinding(QStringLiteral("selectedIndexes")), nullptr);
    EXPECT_EQ(received, QList<IndexSet>{IndexSet{1}});

    // A push runs the other way: {2, 3} is turned back into a list and written through the
    // property, so sets becomes 1. That write notifies, yet the receiver still has just its first
    // value.
    bindings.pushValue(QStringLiteral("selectedIndexes"), QVariant::fromValue(IndexSet{2, 3}));
    EXPECT_EQ(model->selection(), (QVariantList{2, 3}));
    EXPECT_EQ(model->sets, 1);
    EXPECT_EQ(received.size(), 1);  // its own push does not come back
    bindings.pushValue(QStringLiteral("selectedIndexes"), QVariant::fromValue(IndexSet{2, 3}));
    EXPECT_EQ(model->sets, 1);  // equal values are not set again

    model->setSelection(QVariantList{7});
    EXPECT_EQ(received.last(), (IndexSet{7}));
  }
  // The bindings are gone with their owner: changing the model reaches nobody.
  model->setSelection(QVariantList{8});
  EXPECT_EQ(received.last(), (IndexSet{7}));
  ValueTransformer::setValueTransformer(QStringLiteral("ListTransformer"), nullptr);
}
