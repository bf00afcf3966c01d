// Style presets: the base style's archive and copies, the per-kind controllers over the user
// defaults (built-in styles, reading and writing, edits written when made, a list that is never
// empty) and the styles menu as data.

#include <QFile>

#include "StyleFixtures.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"

namespace tvx {
namespace {

using test::StyleDefaults;

class StyleControllerTest : public ::testing::Test {
 protected:
  StyleDefaults styles;
  Ref<BaseVisualizationController> controller(bool textKind) const {
    return textKind ? Ref<BaseVisualizationController>(styles.text) : Ref<BaseVisualizationController>(styles.mouse);
  }
  // A new controller of the kind over the same defaults.
  Ref<BaseVisualizationController> reopened(bool textKind) const {
    Ref<BaseVisualizationController> c;
    if (textKind)
      c = alloc<TextVisualizationController>();
    else
      c = alloc<MouseVisualizationController>();
    c->initWithDefaults(styles.defaults.get());
    return c;
  }
  static QStringList names(const QList<Ref<BaseVisualization>>& list) {
    QStringList out;
    for (const auto& s : list) out << s->name();
    return out;
  }
};

class BothKinds : public StyleControllerTest, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Kinds, BothKinds, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Text" : "Mouse"; });

TEST(BaseVisualizationTest, ArchiveAndCopy) {
  auto s = create<BaseVisualization>();
  EXPECT_FALSE(s->uid().isEmpty());
  EXPECT_NE(s->uid(), create<BaseVisualization>()->uid());
  s->setName(QStringLiteral("Mine"));
  s->setIsTavoluxOwn(true);
  s->setIsProjectCopy(true);
  s->setOriginalVisualizationUID(QStringLiteral("ORIGINAL"));
  QString error;
  const QByteArray data = archivedDataWithRootObject(s, &error);
  ASSERT_FALSE(data.isEmpty()) << error.toStdString();
  auto back = objectFromVariant<BaseVisualization>(
      unarchiveObjectWithData(data, BaseVisualizationController::archiveClasses(), &error));
  ASSERT_TRUE(back) << error.toStdString();
  EXPECT_EQ(back->name(), "Mine");
  EXPECT_EQ(back->uid(), s->uid());
  EXPECT_TRUE(back->isTavoluxOwn());
  EXPECT_TRUE(back->isProjectCopy());
  EXPECT_EQ(back->originalVisualizationUID(), "ORIGINAL");

  // A copy is a new style with the name, never built-in; the copy flags are the controller's.
  auto copy = s->copy();
  EXPECT_EQ(copy->className(), "BaseVisualization");
  EXPECT_NE(copy->uid(), s->uid());
  EXPECT_EQ(copy->name(), "Mine");
  EXPECT_FALSE(copy->isTavoluxOwn());
  EXPECT_FALSE(copy->isProjectCopy());
  EXPECT_TRUE(copy->originalVisualizationUID().isNull());
  EXPECT_TRUE(copy->description().contains(QStringLiteral("name: Mine uid: ")));
}

TEST_P(BothKinds, FirstLaunchGivesTheBuiltInStylesAndWritesNothing) {
  auto c = controller(GetParam());
  EXPECT_EQ(names(c->visualizations()), QStringList({"Tavolux 1", "Tavolux 2"}));
  for (const auto& s : c->visualizations()) {
    EXPECT_TRUE(s->isTavoluxOwn());
    EXPECT_TRUE(s->isKindOfClass(c->visualizationClass()));
  }
  EXPECT_FALSE(styles.defaults->objectForKey(c->userDefaultsKey()).isValid());
  EXPECT_TRUE(c->visualizationsUser().isEmpty());
}

TEST_P(BothKinds, UnusableDefaultsFallBackToTheBuiltInStyles) {
  const QString key = controller(GetParam())->userDefaultsKey();
  struct Case {
    const char* name;
    QByteArray data;
    const char* logged;  // nullptr: nothing to say
  } cases[] = {
      {"an empty list", archivedDataWithRootObject(QVariant(QVariantList())), nullptr},
      {"garbage", QByteArray("bplist00 this is not an archive"), "cannot be read"},
      {"not a list", archivedDataWithRootObject(QVariant(QStringLiteral("styles"))), "not a list"},
      {"a list of strings", archivedDataWithRootObject(QVariant(QVariantList{QStringLiteral("a")})), "left out"},
      {"styles of the other kind",
       archivedDataWithRootObject(QVariant(QVariantList{GetParam() ? toVariant(create<MouseVisualization>())
                                                                   : toVariant(create<TextVisualization>())})),
       "left out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    styles.defaults->setData(c.data, key);
    LogCapture log;
    auto reader = reopened(GetParam());
    EXPECT_EQ(names(reader->visualizations()), QStringList({"Tavolux 1", "Tavolux 2"}));
    if (c.logged)
      EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << log.lines().join('\n').toStdString();
    else
      EXPECT_TRUE(log.lines().isEmpty());
  }
}

TEST_P(BothKinds, EditsAdditionsAndRemovalsAreWrittenWhenMade) {
  auto c = controller(GetParam());
  const QString key = c->userDefaultsKey();
  auto added = c->addNewVisualization();
  EXPECT_TRUE(styles.defaults->objectForKey(key).isValid());
  added->setName(QStringLiteral("Edited"));
  EXPECT_EQ(names(reopened(GetParam())->visualizations()), QStringList({"Tavolux 1", "Tavolux 2", "Edited"}));

  // A field of the kind (through a key path into the text style's state, too).
  if (GetParam()) {
    test::StyleDefaults::as<TextVisualization>(added)->state()->setCornerRadius(7);
    auto read = test::StyleDefaults::as<TextVisualization>(reopened(true)->visualizations().last());
    EXPECT_EQ(read->state()->cornerRadius(), 7);
  } else {
    test::StyleDefaults::as<MouseVisualization>(added)->setStrength(9);
    auto read = test::StyleDefaults::as<MouseVisualization>(reopened(false)->visualizations().last());
    EXPECT_EQ(read->strength(), 9);
  }
  c->removeVisualization(c->visualizations().first());
  EXPECT_EQ(names(reopened(GetParam())->visualizations()), QStringList({"Tavolux 2", "Edited"}));

  // The file follows; synchronize writes it at once, and a second program sees it all.
  ASSERT_TRUE(c->synchronize());
  EXPECT_FALSE(styles.defaults->hasUnsavedChanges());
  UserDefaults other(styles.domain);
  EXPECT_EQ(other.dataForKey(key), styles.defaults->dataForKey(key));
}

TEST_P(BothKinds, StylesKeepTheirIdentityThroughTheDefaults) {
  auto c = controller(GetParam());
  auto mine = c->copyOfVisualization(c->visualizations().first());
  mine->setName(QStringLiteral("Mine"));
  auto read = reopened(GetParam());
  ASSERT_EQ(read->visualizations().size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(read->visualizations().at(i)->uid(), c->visualizations().at(i)->uid());
    EXPECT_EQ(read->visualizations().at(i)->isTavoluxOwn(), c->visualizations().at(i)->isTavoluxOwn());
  }
  EXPECT_EQ(names(read->visualizationsUser()), QStringList({"Mine"}));
}

TEST_P(BothKinds, RemovingTheLastStyleBringsTheBuiltInStylesBack) {
  auto c = controller(GetParam());
  auto user = c->addNewVisualization();
  for (const auto& builtIn : c->visualizationsTavoluxOwn()) c->removeVisualization(builtIn);
  ASSERT_EQ(c->visualizations().size(), 1);
  EXPECT_EQ(c->visualizations().first(), user);
  c->removeVisualization(user);
  EXPECT_EQ(names(c->visualizations()), QStringList({"Tavolux 1", "Tavolux 2"}));
  EXPECT_TRUE(c->visualizationAtIndex(0)->isTavoluxOwn());
  // Written too: the next launch starts from the same two styles.
  auto read = reopened(GetParam());
  EXPECT_EQ(read->visualizations().first()->uid(), c->visualizations().first()->uid());
  // Removing a style that is not in the list changes nothing.
  c->removeVisualization(create<MouseVisualization>());
  EXPECT_EQ(c->visualizations().size(), 2);
}

TEST_F(StyleControllerTest, ListOperations) {
  auto c = styles.mouse;
  const qsizetype n = c->visualizations().size();
  for (qsizetype i : {n, n + 5, qsizetype(-1)}) EXPECT_EQ(c->visualizationAtIndex(i), c->visualizations().first());
  EXPECT_EQ(c->visualizationAtIndex(1), c->visualizations().at(1));

  int announced = 0;
  c->addObserver(&announced, QStringLiteral("visualizations"), ObservingNew, nullptr,
                 [&](const QString&, Object*, const KeyValueChange& ch, void*) {
                   if (!ch.isPrior) ++announced;
                 });
  auto b = c->addNewVisualization();
  b->setName(QStringLiteral("b"));
  auto a = c->copyOfVisualization(b);
  a->setName(QStringLiteral("a"));
  EXPECT_EQ(announced, 2);
  EXPECT_EQ(a->className(), "MouseVisualization");
  EXPECT_NE(a->uid(), b->uid());
  EXPECT_FALSE(a->isProjectCopy());
  EXPECT_EQ(names(c->visualizationsUser()), QStringList({"a", "b"}));
  EXPECT_EQ(names(c->visualizationsTavoluxOwn()), QStringList({"Tavolux 1", "Tavolux 2"}));

  auto project = c->projectCopyOfVisualization(b);
  EXPECT_TRUE(project->isProjectCopy());
  EXPECT_EQ(project->originalVisualizationUID(), b->uid());
  EXPECT_NE(project->uid(), b->uid());
  EXPECT_FALSE(c->visualizations().contains(project));
  // A project copy that is in the list anyway is not one of the user's styles.
  c->addVisualization(project);
  EXPECT_EQ(names(c->visualizationsUser()), QStringList({"a", "b"}));
  c->removeObserver(&announced, QStringLiteral("visualizations"));
}

TEST_F(StyleControllerTest, TheLastInitialisedControllerIsTheBaseSharedInstance) {
  EXPECT_EQ(BaseVisualizationController::sharedInstance(), Ref<BaseVisualizationController>(styles.text));
  EXPECT_EQ(MouseVisualizationController::sharedInstance(), styles.mouse);
  EXPECT_EQ(TextVisualizationController::sharedInstance(), styles.text);
}

TEST_F(StyleControllerTest, MenuWithoutADocument) {
  auto c = styles.text;
  auto mine = c->addNewVisualization();
  mine->setName(QStringLiteral("Mine"));
  Ref<BaseVisualization> chosen;
  int target = 0;
  const MenuDescription menu =
      c->visualizationsMenuForDocument(nullptr, [&](const MenuItemDescription& item) {
        chosen = std::dynamic_pointer_cast<BaseVisualization>(item.representedObject);
      }, &target);
  EXPECT_EQ(menu.title, "Styles");
  EXPECT_FALSE(menu.autoenablesItems);
  struct Row {
    const char* title;
    bool separator, enabled, action;
    int indent;
  } rows[] = {{"Tavolux Styles", false, false, false, 0}, {"Tavolux 1", false, true, true, 1},
              {"Tavolux 2", false, true, true, 1},      {"", true, false, false, 0},
              {"My Styles", false, false, false, 0},    {"Mine", false, true, true, 1},
              {"", true, false, false, 0},              {"Document Styles", false, false, false, 0}};
  ASSERT_EQ(menu.items.size(), qsizetype(std::size(rows)));
  for (qsizetype i = 0; i < menu.items.size(); ++i) {
    SCOPED_TRACE(i);
    const MenuItemDescription& item = menu.items.at(i);
    EXPECT_EQ(item.title, QString::fromUtf8(rows[i].title));
    EXPECT_EQ(item.isSeparator, rows[i].separator);
    EXPECT_EQ(item.enabled, rows[i].enabled);
    EXPECT_EQ(item.hasAction(), rows[i].action);
    EXPECT_EQ(item.indentationLevel, rows[i].indent);
    EXPECT_TRUE(item.keyEquivalent.isEmpty());
    if (rows[i].action) {
      EXPECT_EQ(item.target, &target);
    }
  }
  menu.items.at(5).perform();
  EXPECT_EQ(chosen, mine);
  menu.items.at(0).perform();  // a title does nothing
  EXPECT_EQ(chosen, mine);
}

TEST_F(StyleControllerTest, MenuLookupIsByIdentity) {
  auto c = styles.mouse;
  const MenuDescription menu = c->visualizationsMenuForDocument(nullptr, [](const MenuItemDescription&) {}, nullptr);
  const auto first = c->visualizationsTavoluxOwn().first();
  ASSERT_NE(menu.itemWithRepresentedObject(first.get()), nullptr);
  EXPECT_EQ(menu.itemWithRepresentedObject(first.get())->title, "Tavolux 1");
  // The same style read back from its archive is equal in every field but not the same object.
  auto twin = objectFromVariant<MouseVisualization>(
      unarchiveObjectWithData(archivedDataWithRootObject(first), BaseVisualizationController::archiveClasses()));
  ASSERT_TRUE(twin);
  EXPECT_EQ(twin->uid(), first->uid());
  EXPECT_EQ(menu.itemWithRepresentedObject(twin.get()), nullptr);
  EXPECT_EQ(menu.indexOfItemWithRepresentedObject(nullptr), -1);
}

}  // namespace
}  // namespace tvx
