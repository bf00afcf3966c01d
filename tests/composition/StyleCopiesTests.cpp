// The composition's own copies of styles: made when an object gets a user style, shared by the
// objects using that style, dropped when none needs them, kept through the container's archive
// (in memory) and offered in the document's group of the styles menu.

#include "StyleObjectFixtures.h"

namespace tvx {
namespace {

using test::StyleDefaults;

class StyleCopiesTest : public test::StyleDocumentFixture {
 protected:
  static QStringList names(const QList<ObjectRef>& list) {
    QStringList out;
    for (const auto& o : list) out << std::dynamic_pointer_cast<BaseVisualization>(o)->name();
    return out;
  }
  QStringList documentGroup(const Ref<BaseVisualizationController>& c) const {
    const MenuDescription menu = c->visualizationsMenuForDocument(document, [](const MenuItemDescription&) {}, nullptr);
    QStringList out;
    bool inGroup = false;
    for (const auto& item : menu.items) {
      if (item.title == QLatin1String("Document Styles")) {
        inGroup = true;
        continue;
      }
      if (inGroup) out << item.title;
    }
    return out;
  }
};

// A movie clip told by class name, with a click style and a keystroke style.
class FakeMovieClip : public CompositionBaseObject {
 public:
  Ref<MouseVisualization> click;
  static const ClassInfo& kind() {
    static ClassInfo* info = [] {
      auto* c = new ClassInfo(QStringLiteral("CompositionMovieTrackObject"), &CompositionBaseObject::staticClass(),
                              [] { return ObjectRef(std::make_shared<FakeMovieClip>()); });
      PropertyInfo p;
      p.key = QStringLiteral("mouseVisualization");
      p.get = [](const Object* o) { return toVariant(static_cast<const FakeMovieClip*>(o)->click); };
      c->addProperty(p);
      return c;
    }();
    return *info;
  }
  const ClassInfo& objectClass() const override { return kind(); }
};

TEST_F(StyleCopiesTest, AUserStyleGetsOneCopyPerDocument) {
  auto style = userTextStyle(QStringLiteral("Caption"));
  auto a = textObject();
  auto b = textObject();
  a->setTextVisualization(style);
  ASSERT_EQ(container->projectTextVisualizations().size(), 1);
  auto copy = std::dynamic_pointer_cast<TextVisualization>(container->projectTextVisualizations().first());
  EXPECT_TRUE(copy->isProjectCopy());
  EXPECT_EQ(copy->originalVisualizationUID(), style->uid());
  EXPECT_NE(copy->uid(), style->uid());
  EXPECT_EQ(copy->name(), "Caption");
  EXPECT_EQ(a->textVisualization(), style);  // the object keeps what it was given
  b->setTextVisualization(style);
  EXPECT_EQ(container->projectTextVisualizations().size(), 1);
  // Built-in styles and copies are taken as they are.
  EXPECT_EQ(container->projectTextVisualizationForVisualization(
                std::dynamic_pointer_cast<TextVisualization>(styles->text->visualizations().first())),
            styles->text->visualizations().first());
  EXPECT_EQ(container->projectTextVisualizationForVisualization(copy), copy);
  EXPECT_EQ(container->projectTextVisualizationForVisualization(nullptr), nullptr);
  EXPECT_EQ(container->projectTextVisualizations().size(), 1);
  EXPECT_EQ(documentGroup(styles->text), QStringList({"Caption"}));
}

TEST_F(StyleCopiesTest, CopiesNoObjectNeedsAreDroppedWhenAMenuIsBuilt) {
  auto caption = userTextStyle(QStringLiteral("Caption"));
  auto title = userTextStyle(QStringLiteral("A title"));
  auto a = textObject();
  auto b = textObject();
  a->setTextVisualization(caption);
  b->setTextVisualization(title);
  EXPECT_EQ(documentGroup(styles->text), QStringList({"A title", "Caption"}));  // sorted by name
  container->removeObject(b.get());
  EXPECT_EQ(documentGroup(styles->text), QStringList({"Caption"}));
  // An object using the copy itself keeps it too.
  auto copy = std::dynamic_pointer_cast<TextVisualization>(container->projectTextVisualizations().first());
  a->setTextVisualization(copy);
  EXPECT_EQ(documentGroup(styles->text), QStringList({"Caption"}));
  container->removeObject(a.get());
  EXPECT_TRUE(documentGroup(styles->text).isEmpty());
  EXPECT_TRUE(container->projectTextVisualizations().isEmpty());
}

TEST_F(StyleCopiesTest, TwoCopiesOfOneStyleMakeAThird) {
  auto style = userTextStyle(QStringLiteral("Caption"));
  const QList<ObjectRef> none;
  EXPECT_EQ(CompositionObjectsContainer::visualizationWithOriginalVisualizationUID(style->uid(), none), nullptr);
  auto a = textObject();
  a->setTextVisualization(style);
  auto first = container->projectTextVisualizations().first();
  EXPECT_EQ(CompositionObjectsContainer::visualizationWithOriginalVisualizationUID(style->uid(),
                                                                                   container->projectTextVisualizations()),
            first);
  const QList<ObjectRef> twice{first, std::dynamic_pointer_cast<BaseVisualization>(first)->copy()};
  std::dynamic_pointer_cast<BaseVisualization>(twice.at(1))->setOriginalVisualizationUID(style->uid());
  EXPECT_EQ(CompositionObjectsContainer::visualizationWithOriginalVisualizationUID(style->uid(), twice), nullptr);
}

TEST_F(StyleCopiesTest, MovieClipsKeepTheirClickAndKeystrokeStyles) {
  auto clip = std::make_shared<FakeMovieClip>();
  clip->initWithCompositionObjectsContainer(container);
  clip->setStartTimeEndTime(CompositionTime(0), CompositionTime(5));
  auto click = std::dynamic_pointer_cast<MouseVisualization>(styles->mouse->addNewVisualization());
  click->setName(QStringLiteral("Clicks"));
  clip->click = click;
  auto keys = userTextStyle(QStringLiteral("Keys"));
  clip->setMetaDataObject(toVariant(keys), QStringLiteral("modifierTextVisualization"));
  container->addObject(clip);
  container->projectMouseVisualizationForVisualization(click);
  container->projectTextVisualizationForVisualization(keys);
  EXPECT_EQ(documentGroup(styles->mouse), QStringList({"Clicks"}));
  EXPECT_EQ(documentGroup(styles->text), QStringList({"Keys"}));
  clip->click = nullptr;
  EXPECT_TRUE(documentGroup(styles->mouse).isEmpty());
  EXPECT_EQ(documentGroup(styles->text), QStringList({"Keys"}));
}

TEST_F(StyleCopiesTest, AReopenedDocumentKeepsItsCopiesAndMakesNoMore) {
  auto style = userTextStyle(QStringLiteral("Caption"), 33);
  auto a = textObject();
  a->setTextVisualization(style);
  a->setText(QStringLiteral("Hello"));
  auto click = std::dynamic_pointer_cast<MouseVisualization>(styles->mouse->addNewVisualization());
  click->setShowButtonName(true);
  container->projectMouseVisualizationForVisualization(click);

  // The program starts again (its controllers read the defaults) and opens the document.
  styles->restart();
  auto reopened = unarchive(archive());
  ASSERT_TRUE(reopened);
  ASSERT_EQ(reopened->projectTextVisualizations().size(), 1);
  ASSERT_EQ(reopened->projectMouseVisualizations().size(), 1);
  auto copy = std::dynamic_pointer_cast<TextVisualization>(reopened->projectTextVisualizations().first());
  EXPECT_TRUE(copy->isProjectCopy());
  EXPECT_EQ(copy->font().pointSizeF(), 33);
  auto clickCopy = std::dynamic_pointer_cast<MouseVisualization>(reopened->projectMouseVisualizations().first());
  EXPECT_TRUE(clickCopy->showButtonName());
  // The text object came back with its style; no further copy was made for it.
  ASSERT_EQ(reopened->objects().size(), 1);
  auto text = std::dynamic_pointer_cast<CompositionTextObject>(reopened->objects().first());
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), "Hello");
  EXPECT_EQ(text->textVisualization()->uid(), style->uid());
  // Choosing the document's copy for a new object adds none either.
  auto b = alloc<CompositionTextObject>();
  b->initWithCompositionObjectsContainer(reopened);
  reopened->addObject(b);
  b->setTextVisualization(copy);
  EXPECT_EQ(reopened->projectTextVisualizations().size(), 1);
  // The user's own style read from the defaults finds the document's copy.
  auto fromDefaults = std::dynamic_pointer_cast<TextVisualization>(styles->text->visualizations().last());
  ASSERT_EQ(fromDefaults->uid(), style->uid());
  b->setTextVisualization(fromDefaults);
  EXPECT_EQ(reopened->projectTextVisualizations().size(), 1);
}

}  // namespace
}  // namespace tvx
