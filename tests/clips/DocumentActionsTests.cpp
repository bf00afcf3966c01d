// The document's editing entry points: adding a text, a shape of each kind with its look from
// the last shape or the defaults, and an effect on the selection at the playhead.

#include "EffectsFixtures.h"
#include "composition/CompositionShapeObject.h"
#include "composition/CompositionTextObject.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/UserDefaultsController.h"
#include "platform/graphics/Color.h"

namespace tvx::test {
namespace {

class DocumentActionsTest : public EffectsFixture {
 protected:
  void SetUp() override {
    EffectsFixture::SetUp();
    compositionServices().runAlert = [this](const QString& title, const QString& message, const QString& button) {
      alerts.append({title, message, button});
    };
    container->setCanvasSize(QSizeF(800, 600));
    window->now = CompositionTime(2);
  }
  void TearDown() override {
    for (const char* key : {"defaultsAlwaysUseDefaults", "defaultFillDraw", "defaultFillColor", "defaultFrameThickness"})
      defaults()->removeObjectForKey(QString::fromLatin1(key));
    EffectsFixture::TearDown();
  }
  static UserDefaults* defaults() { return UserDefaultsController::sharedUserDefaultsController()->defaults(); }
  Ref<CompositionShapeObject> shape(int kind) {
    return std::dynamic_pointer_cast<CompositionShapeObject>(document->addShapeOfShapeKind(kind));
  }
  // The rectangle's centre at t.
  static QPointF centre(const CompositionRectangularObject& o, CompositionTime t) {
    const Rect r = o.rectForTime(t);
    return {r.x() + r.width() / 2, r.y() + r.height() / 2};
  }

  QList<QStringList> alerts;
};

TEST_F(DocumentActionsTest, TextStartsAtThePlayheadCentredAndSizedToItsText) {
  auto text = std::dynamic_pointer_cast<CompositionTextObject>(document->addText());
  ASSERT_TRUE(text);
  EXPECT_TRUE(container->objects().contains(text));
  EXPECT_DOUBLE_EQ(text->startTime().seconds(), 2.0);
  EXPECT_DOUBLE_EQ(text->endTime().seconds(), 6.0);
  const CompositionTime t(2);
  EXPECT_FLOAT_EQ(text->rectForTime(t).width(), text->requiredSize().width);
  EXPECT_FLOAT_EQ(text->rectForTime(t).height(), text->requiredSize().height);
  const QPointF c = centre(*text, t);
  EXPECT_NEAR(c.x(), 400, 0.5);
  EXPECT_NEAR(c.y(), 300, 0.5);
  EXPECT_TRUE(text->autoResizeMode());
  endPass();
  EXPECT_EQ(um->undoStepCount(), 1);
  um->undo();
  EXPECT_TRUE(container->objects().isEmpty());
}

TEST_F(DocumentActionsTest, HighlightKindsAreRedFramesAroundNothing) {
  defaults()->setBool(true, QStringLiteral("defaultFillDraw"));
  auto arrow = shape(CompositionShapeObject::kArrow);
  struct Case {
    int kind, madeKind;
  } cases[] = {{CompositionShapeObject::kEmpty, CompositionShapeObject::kOval},
               {CompositionShapeObject::kRectangle, CompositionShapeObject::kRectangle}};
  for (const Case& c : cases) {
    auto s = shape(c.kind);
    ASSERT_TRUE(s) << c.kind;
    const CompositionTime zero(0);
    EXPECT_EQ(s->shapeKind(), c.madeKind);
    EXPECT_TRUE(s->drawsFrameAtTime(zero));
    EXPECT_EQ(s->frameColorForTime(zero), Color::redColor());
    EXPECT_FLOAT_EQ(s->frameThicknessForTime(zero), 3.0f);
    EXPECT_FALSE(s->isFilledForTime(zero));  // neither the defaults nor the arrow's look
    EXPECT_DOUBLE_EQ(s->startTime().seconds(), 2.0);
    EXPECT_DOUBLE_EQ(s->endTime().seconds(), 6.0);
    EXPECT_NEAR(centre(*s, CompositionTime(2)).x(), 400, 0.5);
    EXPECT_EQ(document->lastAddedShape(), arrow);  // unchanged
  }
}

TEST_F(DocumentActionsTest, NewShapesTakeTheLastShapesLookUntilItIsGone) {
  auto first = shape(CompositionShapeObject::kArrow);
  const CompositionTime zero(0);
  EXPECT_TRUE(first->isFilledForTime(zero));  // the initial defaults
  EXPECT_FALSE(first->drawsFrameAtTime(zero));
  EXPECT_EQ(first->colorForTime(zero), Color::calibratedRGB(0.5f, 0.5f, 0.5f, 1));
  EXPECT_FLOAT_EQ(first->shadowAngleForTime(zero), 180.0f);
  EXPECT_EQ(document->lastAddedShape(), first);
  first->setColorForTime(Color::greenColor(), zero);
  first->setFrameThicknessForTime(9, zero);

  auto second = shape(CompositionShapeObject::kArrow);
  EXPECT_EQ(second->colorForTime(zero), Color::greenColor());
  EXPECT_FLOAT_EQ(second->frameThicknessForTime(zero), 9.0f);
  EXPECT_EQ(document->lastAddedShape(), second);

  // Archived colour data and numbers from the defaults; "always use the defaults" skips the
  // last shape's look.
  defaults()->setData(archivedDataWithRootObject(QVariant::fromValue(Color::yellowColor())),
                      QStringLiteral("defaultFillColor"));
  defaults()->setFloat(4.5f, QStringLiteral("defaultFrameThickness"));
  defaults()->setBool(true, QStringLiteral("defaultsAlwaysUseDefaults"));
  auto third = shape(CompositionShapeObject::kPolygon);
  EXPECT_EQ(third->colorForTime(zero), Color::yellowColor());
  EXPECT_FLOAT_EQ(third->frameThicknessForTime(zero), 4.5f);

  // Once the last shape leaves the container, the next one takes the defaults again.
  defaults()->setBool(false, QStringLiteral("defaultsAlwaysUseDefaults"));
  third->setColorForTime(Color::blueColor(), zero);
  container->removeObject(third.get());
  EXPECT_EQ(document->lastAddedShape(), nullptr);
  auto fourth = shape(CompositionShapeObject::kOval);
  EXPECT_EQ(fourth->colorForTime(zero), Color::yellowColor());
}

TEST_F(DocumentActionsTest, EffectReachesSelectedObjectsUnderThePlayheadEndsIncluded) {
  auto endsHere = visible(0, 2);
  auto startsHere = visible(2, 5);
  auto elsewhere = visible(3, 5);
  window->selection = {endsHere, startsHere, elsewhere};
  EXPECT_EQ(document->addEffectsToCurrentSelectionAndTime(blur()), 2);
  EXPECT_EQ(effectNames(ObjectEffects(*endsHere).effectsAtTime(CompositionTime(2))), QStringList{"CIGaussianBlur"});
  EXPECT_EQ(effectNames(ObjectEffects(*startsHere).effectsAtTime(CompositionTime(2))), QStringList{"CIGaussianBlur"});
  EXPECT_TRUE(ObjectEffects(*elsewhere).effectsAtTime(CompositionTime(4)).isEmpty());
  EXPECT_TRUE(alerts.isEmpty());
  endPass();
  EXPECT_EQ(um->undoStepCount(), 1);
}

TEST_F(DocumentActionsTest, NoTakerShowsTheAlertAndRecordsNothing) {
  auto later = visible(3, 5);
  endPass();
  um->removeAllActions();
  for (const auto& selection : {QList<Ref<CompositionBaseObject>>{}, QList<Ref<CompositionBaseObject>>{later}}) {
    window->selection = selection;
    alerts.clear();
    EXPECT_EQ(document->addEffectsToCurrentSelectionAndTime(blur()), 0);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0][0], "No object takes this effect");
    EXPECT_EQ(alerts[0][2], "OK");
  }
  endPass();
  EXPECT_FALSE(um->canUndo());
}

}  // namespace
}  // namespace tvx::test
