// Text and shape objects and the composition's own styles through a saved and reopened
// document package.

#include "../clips/StyleFixtures.h"
#include "PackageFixtures.h"
#include "composition/CompositionShapeObject.h"
#include "composition/CompositionTextObject.h"

namespace tvx {
namespace {

class StylePackageTest : public test::PackageFixture {
 protected:
  test::StyleDefaults styles;
};

TEST_F(StylePackageTest, StylesAndObjectsSurviveTheDocumentPackage) {
  auto container = document->compositionObjectContainer();
  auto style = std::dynamic_pointer_cast<TextVisualization>(styles.text->addNewVisualization());
  style->setName(QStringLiteral("Caption"));
  style->setFont(test::dejaVu(30));
  style->state()->setCornerRadius(8);
  auto text = alloc<CompositionTextObject>();
  text->initWithCompositionObjectsContainer(container);
  text->setStartTimeEndTime(CompositionTime(0), CompositionTime(4));
  container->addObject(text);
  text->setTextVisualization(style);
  text->setText(QStringLiteral("Saved"));
  auto star = alloc<CompositionShapeObject>();
  star->initWithCompositionObjectsContainerAndShapeKind(container, CompositionShapeObject::kPolygon);
  star->setStartTimeEndTime(CompositionTime(1), CompositionTime(3));
  container->addObject(star);
  star->setIsStarForTime(true, CompositionTime(1));
  star->setNumberOfCornersForTime(7, CompositionTime(1));
  auto click = std::dynamic_pointer_cast<MouseVisualization>(styles.mouse->addNewVisualization());
  click->setShowClickCount(true);
  container->projectMouseVisualizationForVisualization(click);

  ASSERT_TRUE(save(document, path(QStringLiteral("Styled.tavolux"))));
  styles.restart();
  DocumentError error;
  auto reopened = open(path(QStringLiteral("Styled.tavolux")), &error);
  ASSERT_TRUE(reopened) << error.localizedFailureReason.toStdString();
  auto c = reopened->compositionObjectContainer();
  ASSERT_EQ(c->projectTextVisualizations().size(), 1);
  auto copy = std::dynamic_pointer_cast<TextVisualization>(c->projectTextVisualizations().first());
  EXPECT_TRUE(copy->isProjectCopy());
  EXPECT_EQ(copy->state()->cornerRadius(), 8.0f);
  ASSERT_EQ(c->projectMouseVisualizations().size(), 1);
  EXPECT_TRUE(std::dynamic_pointer_cast<MouseVisualization>(c->projectMouseVisualizations().first())->showClickCount());
  Ref<CompositionTextObject> t;
  Ref<CompositionShapeObject> s;
  for (const auto& o : c->objects()) {
    if (!t) t = std::dynamic_pointer_cast<CompositionTextObject>(o);
    if (!s) s = std::dynamic_pointer_cast<CompositionShapeObject>(o);
  }
  ASSERT_TRUE(t && s);
  EXPECT_EQ(t->text(), "Saved");
  EXPECT_EQ(t->textVisualization()->uid(), style->uid());
  EXPECT_EQ(t->font().pointSizeF(), 30);
  EXPECT_TRUE(s->isStarAtTime(CompositionTime(1)));
  EXPECT_EQ(s->numberOfCornersAtTime(CompositionTime(1)), 7.0f);
  EXPECT_EQ(c->projectTextVisualizations().size(), 1);  // reading made no further copy
}

}  // namespace
}  // namespace tvx
