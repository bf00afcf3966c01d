// The inspector's small value controls and the group base (controller and view), on real widgets.

#include <gtest/gtest.h>

#include <QColorDialog>
#include <QFocusEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "../../../support/lib/TestSupport.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionNotifications.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionRectangularObject.h"
#include "editor/controls/view/ValueControls.h"
#include "editor/inspector/view/InspectorGroupView.h"
#include "editor/inspector/view/InspectorGroupViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/ui/ViewBuilders.h"

namespace tvx {

// A group that counts its reads; the class name is its own, never stored.
class CountingGroupController : public InspectorGroupViewController {
  TVX_OBJECT(CountingGroupController, InspectorGroupViewController)
 public:
  int reads = 0;
  // Replaces the re-read hook with a counter, so tests can tell exactly which events refresh a
  // group without needing any real control.
  void takeValuesFromObject() override { ++reads; }
};
TVX_DEFINE_CLASS(CountingGroupController) {}

namespace {

// ---- number fields -----------------------------------------------------------------------------

TEST(NumberFieldTest, OnlyFiniteNumbersAreCommittedAndOtherTextReReads) {
  // The whole text must be a number a float can hold: spaces around "-3" are accepted, but "12px"
  // is refused. "1e39" is finite as a double yet above the largest float, about 3.4e38, so it
  // counts as infinite and is refused too.
  struct Case {
    const char* typed;
    bool commits;
  } cases[] = {{"12.5", true}, {" -3 ", true}, {"1e3", true}, {"abc", false}, {"", false},  {"nan", false},
               {"NaN", false},  {"inf", false}, {"-inf", false}, {"1e39", false}, {"12px", false}};
  for (const Case& c : cases) {
    NumberField field;
    // The refused cases must bring this 7 back.
    field.setFloatValue(7);
    QSignalSpy spy(&field, &NumberField::committed);
    field.setText(QString::fromLatin1(c.typed));
    EXPECT_EQ(field.commitEditing(), c.commits) << c.typed;
    EXPECT_EQ(spy.count(), c.commits ? 1 : 0) << c.typed;
    if (!c.commits) { EXPECT_EQ(field.text(), QStringLiteral("7")) << c.typed << ": the field shows its value again"; }
  }
}

TEST(NumberFieldTest, ReturnCommitsAndFocusLossCommitsOnlyAnEdit) {
  QWidget window;
  auto* field = new NumberField(&window);
  field->setFloatValue(1);
  QSignalSpy spy(field, &NumberField::committed);
  field->selectAll();
  QTest::keyClicks(field, QStringLiteral("42"));
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_FLOAT_EQ(spy.at(0).at(0).toFloat(), 42.0f);

  // Leaving the field untouched writes nothing; leaving it edited commits the edit.
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  // The window is never shown, so no real focus change happens; the event is sent straight to the
  // field. Return has already committed 42, so there is no pending edit and the count stays at 1.
  QCoreApplication::sendEvent(field, &out);
  EXPECT_EQ(spy.count(), 1);
  field->selectAll();
  QTest::keyClicks(field, QStringLiteral("5"));
  QCoreApplication::sendEvent(field, &out);
  ASSERT_EQ(spy.count(), 2);
  EXPECT_FLOAT_EQ(spy.at(1).at(0).toFloat(), 5.0f);
}

TEST(NumberFieldTest, ShowsValuesWithoutTrailingZeros) {
  NumberField field;
  // At most two decimals are shown. 0.125 is exactly halfway between 0.12 and 0.13 and must go up,
  // and negative zero must lose its sign.
  for (auto [v, shown] : {std::pair{2.0f, "2"}, {1.5f, "1.5"}, {-0.0f, "0"}, {0.125f, "0.13"}, {100.25f, "100.25"}}) {
    field.setFloatValue(v);
    EXPECT_EQ(field.text(), QString::fromLatin1(shown)) << v;
  }
}

// Number fields lay out their text without shaping (cheaper at every playback tick) and draw a
// value they only show themselves; the rest of the font still follows the parent, and numbers
// look exactly as in a plain line edit, whether they fit the field or it scrolls them.
TEST(NumberFieldTest, FollowsItsParentsFontAndShowsNumbersAsAPlainLineEdit) {
  const float values[] = {-987.65f, 0.07f, 123.45f, 1000.0f, 71.17f, 4444.4f, 7.0f, -1.0f, 0.0f, 9999.99f, -0.5f};
  for (qreal points : {9.0, 11.0, 15.0}) {
    QWidget window;
    QFont font = window.font();
    font.setPointSizeF(points);
    // The size is set on the parent only, so the field passes just if it inherits it despite
    // having its own shaping strategy.
    window.setFont(font);
    for (float v : values) {
      auto* field = new NumberField(&window);
      auto* plain = new QLineEdit(&window);
      plain->setAlignment(field->alignment());
      field->resize(56, 26);
      plain->setFixedWidth(56);
      plain->resize(56, 26);
      EXPECT_TRUE(field->font().styleStrategy() & QFont::PreferNoShaping);
      EXPECT_EQ(field->font().pointSizeF(), points);
      field->setFloatValue(v);
      // The plain edit gets the field's own text, so the comparison is about drawing alone and not
      // about number formatting.
      plain->setText(field->text());
      EXPECT_TRUE(field->grab().toImage() == plain->grab().toImage()) << points << " pt, " << v;
      // A second value over a field already drawn.
      field->setFloatValue(v / 4);
      plain->setText(field->text());
      // Catches leftovers of the first drawing: -987.65 / 4 gives the shorter text -246.91, and
      // nothing of the old digits may remain.
      EXPECT_TRUE(field->grab().toImage() == plain->grab().toImage()) << points << " pt, " << v / 4;
      delete field;
      delete plain;
    }
  }
}

// While it only shows values the field keeps the newest aside; the line edit has it before the
// user can touch it, and an edit starts from the value shown.
TEST(NumberFieldTest, TheLineEditHasTheShownValueOnceTheUserReachesIt) {
  QWidget window;
  auto* field = new NumberField(&window);
  for (float v : {12.5f, 13.25f, 14.0f}) field->setFloatValue(v);
  // NumberField's own text() must report the newest value even while the underlying line edit has
  // not received it yet.
  EXPECT_EQ(field->text(), QStringLiteral("14"));
  QTest::mouseClick(field, Qt::LeftButton);
  // The qualified call bypasses NumberField's text() and reads what the line edit itself holds,
  // which proves the click handed the value over.
  EXPECT_EQ(field->QLineEdit::text(), QStringLiteral("14"));
  field->setFloatValue(3);
  field->selectAll();
  QTest::keyClicks(field, QStringLiteral("7"));
  // The typed 7 must replace the 3 set just before; a value still kept aside would show up here in
  // place of the edit.
  EXPECT_EQ(field->text(), QStringLiteral("7"));
  // Text put in from outside wins over a value kept aside.
  auto* other = new NumberField(&window);
  other->setFloatValue(8);
  other->setText(QStringLiteral("9"));
  EXPECT_EQ(other->text(), QStringLiteral("9"));
}

// ---- sliders, steppers, colour wells -------------------------------------------------------------

TEST(FloatSliderTest, MapsItsRangeAndClampsValuesSetFromCode) {
  FloatSlider slider;
  slider.setFloatRange(-180, 180);
  QSignalSpy spy(&slider, &FloatSlider::floatValueChanged);
  // Out-of-range values stop at the nearer end, so 500 reads 180, and NaN falls to the minimum.
  // The tolerance covers rounding to the slider's whole-number positions.
  for (auto [set, read] : {std::pair{-180.0f, -180.0f}, {0.0f, 0.0f}, {90.0f, 90.0f}, {500.0f, 180.0f},
                           {-1e9f, -180.0f}, {std::numeric_limits<float>::quiet_NaN(), -180.0f}}) {
    slider.setFloatValue(set);
    EXPECT_NEAR(slider.floatValue(), read, 0.04f) << set;
  }
  EXPECT_EQ(spy.count(), 0) << "values set from code are not user changes";
  // An action counts as a user's move, unlike setFloatValue. The NaN case left the slider at -180,
  // and a page step is a tenth of the 360 range, so it lands on -144.
  slider.triggerAction(QAbstractSlider::SliderPageStepAdd);
  test::drainEvents();
  ASSERT_EQ(spy.count(), 1);
  EXPECT_NEAR(spy.at(0).at(0).toFloat(), -144.0f, 0.04f);
}

TEST(StepperTest, StepsByItsIncrementWithinItsRange) {
  Stepper stepper;
  stepper.setFloatRange(0, 10);
  stepper.setIncrement(4);
  stepper.setFloatValue(3);
  QSignalSpy spy(&stepper, &Stepper::floatValueChanged);
  // From 3 the first click gives 7; the second would give 11 and stops at 10. The third changes
  // nothing, so it must not signal.
  stepper.upButton()->click();
  stepper.upButton()->click();
  stepper.upButton()->click();  // already at the top: nothing
  EXPECT_EQ(spy.count(), 2);
  EXPECT_FLOAT_EQ(stepper.floatValue(), 10);
  // Steps down from the clamped 10, giving 6, and not back to the earlier 7.
  stepper.downButton()->click();
  EXPECT_FLOAT_EQ(spy.last().at(0).toFloat(), 6);
}

TEST(ColorWellTest, TheSharedPanelFeedsOnlyTheActiveWellWithAlpha) {
  ColorWell a, b;
  a.setColor(Color::redColor());
  b.setColor(Color::blueColor());
  // One panel serves all wells, so its current colour belongs to whichever well was activated
  // last.
  QColorDialog* panel = ColorWell::sharedColorPanel();
  EXPECT_FALSE(panel->isModal());
  EXPECT_TRUE(panel->testOption(QColorDialog::ShowAlphaChannel));
  QSignalSpy spyA(&a, &ColorWell::colorChanged), spyB(&b, &ColorWell::colorChanged);

  a.activate();
  EXPECT_EQ(panel->currentColor(), QColor(255, 0, 0)) << "the panel shows the active well's colour";
  EXPECT_EQ(spyA.count(), 0) << "showing the colour is not a change";
  panel->setCurrentColor(QColor(0, 255, 0, 128));
  // At least one signal is asked for, not exactly one, so the test does not depend on how often
  // the panel reports a single change.
  ASSERT_GE(spyA.count(), 1);
  EXPECT_NEAR(a.color().alphaComponent(), 128 / 255.0, 1e-3);
  EXPECT_EQ(a.color().toQColor(), QColor(0, 255, 0, 128));

  b.activate();
  EXPECT_FALSE(a.isActive());
  // Counted after b took over, so from here a single further signal from a would mean the panel
  // still feeds it.
  const qsizetype aChanges = spyA.count();
  panel->setCurrentColor(QColor(10, 20, 30));
  EXPECT_EQ(spyA.count(), aChanges) << "the inactive well keeps its colour";
  EXPECT_GE(spyB.count(), 1);
  EXPECT_EQ(b.color().toQColor(), QColor(10, 20, 30));

  b.setEnabled(false);
  EXPECT_EQ(ColorWell::activeWell(), nullptr) << "a disabled well leaves the panel";
  // The panel is shared by the whole process and would otherwise stay open for later tests.
  panel->hide();
}

// ---- the group controller ------------------------------------------------------------------------

class GroupControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // makeGroupController finds the class by its name, so it must be registered before the call
    // below.
    CountingGroupController::staticClass();  // the class registers on first use
    // The builder supplies the widgets for the view name. It is registered without the ".nib"
    // suffix while the controller is asked for with it, so the lookup has to treat both as the
    // same name.
    ui::registerViewBuilder(QStringLiteral("CountingGroupView"), [](Object*) {
      ui::NibContents nib;
      nib.topLevel = new QWidget;
      nib.topLevel->resize(200, 60);
      // The outlet key ties the widget to the controller; nibView() is checked for null in the
      // first test because of it.
      nib.outlets[QStringLiteral("nibView")] = nib.topLevel;
      return nib;
    });
    group = std::dynamic_pointer_cast<CountingGroupController>(
        makeGroupController(QStringLiteral("CountingGroupController"), QStringLiteral("CountingGroupView.nib")));
    ASSERT_TRUE(group);
  }
  // Builders are registered process-wide, so the entry would otherwise outlive this fixture.
  void TearDown() override { ui::unregisterViewBuilder(QStringLiteral("CountingGroupView")); }
  Ref<CompositionDocument> document = create<CompositionDocument>();
  // A second document shows that notifications are filtered by their sender.
  Ref<CompositionDocument> other = create<CompositionDocument>();
  Ref<CountingGroupController> group;
};

TEST_F(GroupControllerTest, RefreshesOnObjectTimeAndItsOwnDocumentsChangesOnly) {
  auto object = alloc<CompositionRectangularObject>();
  object->initWithCompositionObjectsContainer(document->compositionObjectContainer());
  ASSERT_NE(group->nibView(), nullptr);
  EXPECT_EQ(group->nibView()->height(), 60);

  group->setCurrentTime(1);
  EXPECT_EQ(group->reads, 1) << "a time change reads even without an object";
  group->setCurrentObject(object);
  group->setCompositionDocument(document);
  // Setting the object and the document adds one read between them; the test does not fix which of
  // the two calls makes it.
  EXPECT_EQ(group->reads, 2);

  auto& center = NotificationCenter::defaultCenter();
  // The sender is the document's object container, not the document, and that is what a group with
  // a document listens to.
  center.post(kObjectChangedNotification, document->compositionObjectContainer().get());
  EXPECT_EQ(group->reads, 3);
  center.post(kObjectChangedNotification, other->compositionObjectContainer().get());
  center.post(kUndoManagerDidUndoChangeNotification, nullptr);
  EXPECT_EQ(group->reads, 3) << "another document's changes and bare undo notices do not reach a group with a document";

  group->setCurrentObject(nullptr);
  EXPECT_EQ(group->reads, 3) << "no object: nothing to read";
  // Same notification and sender that refreshed the group above; with the object cleared it must
  // no longer arrive.
  center.post(kObjectChangedNotification, document->compositionObjectContainer().get());
  EXPECT_EQ(group->reads, 3) << "a group given a new object left the centre";
}

TEST_F(GroupControllerTest, BeforeADocumentUndoAndRedoRefreshAndEmptyValuesAreLogged) {
  auto& center = NotificationCenter::defaultCenter();
  center.post(kUndoManagerDidUndoChangeNotification, nullptr);
  center.post(kUndoManagerDidRedoChangeNotification, nullptr);
  // With no document set, the group follows undo and redo from any sender, one read for each
  // notice.
  EXPECT_EQ(group->reads, 2);
  LogCapture log;
  // An empty value for a key must end in a log line naming the class and key.
  group->setNilValueForKey(QStringLiteral("shadowRadius"));
  EXPECT_TRUE(log.contains(QStringLiteral("InspectorGroupViewController setNilValueForKey:, key: shadowRadius")));
  // CompositionDocument is a real class but not a group controller, so the factory must return
  // null and not an object of the wrong type.
  EXPECT_EQ(makeGroupController(QStringLiteral("CompositionDocument"), QStringLiteral("x")), nullptr);
}

// ---- the group view ------------------------------------------------------------------------------

QWidget* content(int w, int h) {
  auto* v = new QWidget;
  v->resize(w, h);
  return v;
}

TEST(InspectorGroupViewTest, ButtonRowSitsAtTheRightOfTheTitleBar) {
  struct Case {
    // A bit mask: 1 asks for the centre button, 2 for the mask button and 4 for the presets
    // button. Absent buttons leave no gap, so presets moves from 116 with options 7 to 42 with
    // options 4.
    int options;
    int mask, center, presets;  // x from the right edge; 0 = absent
  } cases[] = {{7, 42, 84, 116}, {4, 0, 0, 42}, {3, 42, 84, 0}, {2, 42, 0, 0}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    InspectorGroupView view(content(250, 80), QStringLiteral("Blur"), nullptr, nullptr, true, c.options);
    const int w = view.width();
    ASSERT_EQ(w, 250);
    // The view's accessors return the button despite their "set" names, and null when the option
    // is off. In a 250 wide view an offset of 42 means x = 208.
    auto check = [&](QToolButton* b, int fromRight, const char* what) {
      if (!fromRight) {
        EXPECT_EQ(b, nullptr) << what << " options " << c.options;
        return;
      }
      ASSERT_NE(b, nullptr) << what << " options " << c.options;
      EXPECT_EQ(b->geometry(), QRect(w - fromRight, 2, 32, 16)) << what << " options " << c.options;
    };
    check(view.setEffectMaskButton(), c.mask, "mask");
    check(view.setEffectCenterButton(), c.center, "centre");
    check(view.setAudioPresetsPopUpButton(), c.presets, "presets");
    view.show();
    // Resized after being shown, so the buttons must follow the right edge: the mask button goes
    // from x 208 to 358.
    view.resize(400, view.height());
    if (c.mask) { EXPECT_EQ(view.setEffectMaskButton()->x(), 400 - 42) << "the buttons stay at the right"; }
  }
}

TEST(InspectorGroupViewTest, CollapsedGroupIsATitleBarAndExpandsToItsRememberedHeight) {
  // Records the height seen inside each callback, which proves the view has already been resized
  // when its delegate is told.
  struct Delegate : InspectorGroupViewDelegate {
    QStringList calls;
    void viewExpanded(InspectorGroupView* v) override { calls << QStringLiteral("expanded %1").arg(v->height()); }
    void viewCollapsed(InspectorGroupView* v) override { calls << QStringLiteral("collapsed %1").arg(v->height()); }
  } delegate;
  QWidget* inner = content(200, 70);
  InspectorGroupView view(inner, QStringLiteral("Shadow"), nullptr, nullptr, false, 0);
  view.setDelegate(&delegate);
  EXPECT_EQ(view.height(), 20);
  // The full height is remembered even though the view starts collapsed: 70 of content plus the 20
  // of the title bar.
  EXPECT_FLOAT_EQ(view.originalHeight(), 90);
  EXPECT_FLOAT_EQ(view.originalHeightWithoutTitleBar(), 70);
  EXPECT_TRUE(inner->isHidden());
  EXPECT_FALSE(view.isExpanded());

  view.triangleButton()->click();
  EXPECT_EQ(view.height(), 90);
  EXPECT_TRUE(view.isExpanded());
  EXPECT_FALSE(inner->isHidden());
  EXPECT_EQ(inner->geometry(), QRect(0, 20, 200, 70)) << "the content sits under the title bar";
  view.triangleButton()->click();
  EXPECT_EQ(view.height(), 20);
  EXPECT_EQ(delegate.calls, (QStringList{QStringLiteral("expanded 90"), QStringLiteral("collapsed 20")}));
}

TEST(InspectorGroupViewTest, TitleBarHitIsHalfOpenAtTheTopEdge) {
  // The height is 50 + 20 = 70. With y counted upwards the bar covers 50 up to but not including
  // 70, so widget y 20 (70 - 20 = 50) hits and y 0 (70) misses.
  InspectorGroupView view(content(200, 50), QStringLiteral("Frame"), nullptr, nullptr, true, 0);
  // Widget y 0 is the top edge (y up = height), y 20 the title bar's lower edge (height − 20).
  for (auto [y, hit] : {std::pair{0.0, false}, {0.5, true}, {20.0, true}, {20.5, false}, {60.0, false}})
    EXPECT_EQ(view.titleBarClicked(QPointF(10, y)), hit) << y;
  EXPECT_FALSE(view.titleBarClicked(QPointF(200, 10))) << "the right edge is outside";
  // The point is kept even for a miss, with y turned upwards: widget y 10 becomes 70 - 10 = 60.
  EXPECT_EQ(view.pointOfMouseDown(), Point(200, 60));
}

TEST(InspectorGroupViewTest, DrawsItsTitleBarOverWhite) {
  InspectorGroupView view(content(200, 40), QStringLiteral("Position"), nullptr, nullptr, true, 0);
  const QImage picture = view.renderWhole().qimage();
  ASSERT_FALSE(picture.isNull());
  // The picture may have more pixels than the view has units. At a width of 400 the scale is 2,
  // and grey(150, 3) reads pixel (300, 6).
  const qreal scale = picture.width() / 200.0;
  auto grey = [&](int x, int y) { return qGray(picture.pixel(int(x * scale), int(y * scale))); };
  EXPECT_NEAR(grey(150, 3), 235, 6) << "the ramp is light at the top";
  EXPECT_NEAR(grey(150, 17), 219, 6) << "and darker at the bottom";
  EXPECT_EQ(grey(150, 40), 255) << "the content area is white";
  // The limit lies below 213, the darkest value the ramp check above accepts, so the ramp alone
  // cannot pass for the line.
  EXPECT_LT(grey(150, 19), 210) << "a line under the title bar while expanded";
  EXPECT_LT(grey(150, 0), 215) << "and one at the top";
}

TEST(InspectorGroupViewTest, PresetsPullDownChecksThePresetAfterItsFace) {
  InspectorGroupView view(content(200, 40), QStringLiteral("Reverb"), nullptr, nullptr, true, 4);
  view.setPresets({QVariantMap{{QStringLiteral("presetName"), QStringLiteral("Small Room")},
                               {QStringLiteral("presetNumber"), 3}},
                   QVariantMap{{QStringLiteral("presetName"), QStringLiteral("Hall")},
                               {QStringLiteral("presetNumber"), 7}}});
  // Takes an index into the presets, not into the menu items: preset 0 is item 1, because the face
  // comes first.
  view.checkPresetAtIndex(0);
  const auto& items = view.presetMenu()->items();
  ASSERT_EQ(items.size(), 3);
  EXPECT_TRUE(items[0].title.isEmpty()) << "item 0 is the pull-down's face";
  EXPECT_TRUE(items[1].checked);
  QMenu* menu = view.setAudioPresetsPopUpButton()->menu();
  ASSERT_NE(menu, nullptr);
  // The Qt menu leaves the face out, so its action 0 is preset 0, while the item list has three
  // entries for the same two presets.
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions().at(0)->text(), QStringLiteral("Small Room"));
  EXPECT_TRUE(menu->actions().at(0)->isChecked());

  int posted = 0;
  // The address of the local counter is the observer's identity. The callback writes to that
  // counter, so it must be removed before the counter goes out of scope.
  NotificationCenter::defaultCenter().addObserver(&posted, kEffectPresetChangedNotification, nullptr,
                                                  [&](const Notification&) { ++posted; });
  // Triggering the action does what a user's choice does; picking "Hall" must post exactly one
  // change notice.
  menu->actions().at(1)->trigger();
  EXPECT_EQ(posted, 1);
  NotificationCenter::defaultCenter().removeObserver(&posted);
}

}  // namespace
}  // namespace tvx
