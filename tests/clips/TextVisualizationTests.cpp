// Text styles (initial values, attributes, archive, copies, the built-in styles) and the two
// style editors' models: presets menu, new / duplicate / remove, font changes, the change
// observer of the text editor and the preview of the click editor.

#include "StyleFixtures.h"
#include "clips/VisualizationEditors.h"
#include "composition/CompositionRectangularState.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/graphics/Fonts.h"

namespace tvx {
namespace {

using test::dejaVu;
using test::StyleDefaults;

TEST(TextVisualizationTest, InitialValues) {
  auto s = create<TextVisualization>();
  EXPECT_EQ(s->font().family(), systemFontFamily());
  EXPECT_EQ(s->font().pointSizeF(), 24);
  EXPECT_EQ(s->color(), Color::deviceRGB(0.9f, 0.9f, 0.9f, 1));
  EXPECT_EQ(s->attributes().foregroundColor, s->color());
  EXPECT_EQ(s->attributes().font, s->font());
  EXPECT_EQ(s->alignment(), 0);
  EXPECT_EQ(s->verticalAlignment(), 0);
  EXPECT_EQ(s->appearMode(), 0);
  EXPECT_EQ(s->horizontalPadding(), 0);
  const CompositionRectangularState& st = *s->state();
  EXPECT_TRUE(st.drawsBackground());
  EXPECT_EQ(st.backgroundColor(), Color::deviceRGB(0.8f, 0.8f, 0.8f, 0.8f));
  EXPECT_FALSE(st.drawsFrame());
  EXPECT_EQ(st.frameThickness(), 5.0f);
  EXPECT_EQ(st.frameColor(), Color::darkGrayColor());
  EXPECT_FALSE(st.drawsShadow());
  EXPECT_EQ(st.shadowAngle(), 180.0f);
  EXPECT_EQ(st.shadowDistance(), 5.0f);
  EXPECT_EQ(st.shadowRadius(), 3.0f);
  EXPECT_EQ(st.shadowOpacity(), 0.5f);
  EXPECT_EQ(st.cornerRadius(), 0.0f);
  EXPECT_EQ(st.baseObject(), nullptr);
}

TEST(TextVisualizationTest, AlignmentsBecomeParagraphAlignments) {
  const std::pair<int, int> cases[] = {{0, Qt::AlignLeft}, {1, Qt::AlignHCenter}, {2, Qt::AlignRight},
                                       {3, Qt::AlignJustify}, {5, Qt::AlignLeft}, {-1, Qt::AlignLeft}};
  auto s = create<TextVisualization>();
  for (auto [alignment, flags] : cases) {
    s->setAlignment(alignment);
    EXPECT_EQ(s->attributes().alignment, flags) << alignment;
    EXPECT_EQ(s->alignment(), alignment);
  }
  s->setColor(Color::calibratedWhite(0.25f, 1));
  EXPECT_TRUE(s->color().isRGB());
  EXPECT_EQ(s->attributes().foregroundColor, s->color());
  s->setFont(dejaVu(31));
  EXPECT_EQ(s->attributes().font.pointSizeF(), 31);
}

TEST(TextVisualizationTest, ArchiveRoundTripRecomputesTheAttributes) {
  auto s = create<TextVisualization>();
  s->setName(QStringLiteral("Caption"));
  s->setFont(dejaVu(19));
  s->setColor(Color::deviceRGB(0.1f, 0.2f, 0.3f, 0.4f));
  s->setAlignment(2);
  s->setVerticalAlignment(2);
  s->setAppearMode(1);
  s->setHorizontalPadding(7);
  s->setVerticalPadding(3);
  s->state()->setCornerRadius(6);
  s->state()->setDrawsFrame(true);
  s->state()->setBackgroundColor(Color::deviceRGB(0, 1, 0, 1));
  QString error;
  auto b = objectFromVariant<TextVisualization>(unarchiveObjectWithData(
      archivedDataWithRootObject(s), BaseVisualizationController::archiveClasses(), &error));
  ASSERT_TRUE(b) << error.toStdString();
  EXPECT_EQ(b->name(), "Caption");
  EXPECT_EQ(b->font().family(), "DejaVu Sans");
  EXPECT_EQ(b->font().pointSizeF(), 19);
  EXPECT_EQ(b->color(), s->color());
  EXPECT_EQ(b->alignment(), 2);
  EXPECT_EQ(b->verticalAlignment(), 2);
  EXPECT_EQ(b->appearMode(), 1);
  EXPECT_EQ(b->horizontalPadding(), 7.0f);
  EXPECT_EQ(b->verticalPadding(), 3.0f);
  EXPECT_EQ(b->state()->cornerRadius(), 6.0f);
  EXPECT_TRUE(b->state()->drawsFrame());
  EXPECT_EQ(b->state()->backgroundColor(), Color::deviceRGB(0, 1, 0, 1));
  EXPECT_EQ(b->attributes().alignment, int(Qt::AlignRight));
  EXPECT_EQ(b->attributes().font.pointSizeF(), 19);
  EXPECT_EQ(b->attributes().foregroundColor, s->color());
}

TEST(TextVisualizationTest, AStateThatIsNoStateIsRefused) {
  class Writer : public Object {
   public:
    const ClassInfo& objectClass() const override {
      static ClassInfo info(QStringLiteral("TextVisualization"), &BaseVisualization::staticClass(), {});
      return info;
    }
    void encodeWithCoder(KeyedArchiver& coder) const override {
      coder.encodeObject(QVariant(QStringLiteral("a state")), QStringLiteral("state"));
    }
  };
  QString error;
  const QVariant v = unarchiveObjectWithData(archivedDataWithRootObject(ObjectRef(std::make_shared<Writer>())),
                                             BaseVisualizationController::archiveClasses(), &error);
  EXPECT_FALSE(v.isValid());
  EXPECT_TRUE(error.contains(QStringLiteral("state"))) << error.toStdString();
}

TEST(TextVisualizationTest, ACopyHasItsOwnState) {
  auto s = create<TextVisualization>();
  s->setFont(dejaVu(13));
  s->setAppearMode(1);
  s->setVerticalPadding(4);
  auto c = std::dynamic_pointer_cast<TextVisualization>(s->copy());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->font().pointSizeF(), 13);
  EXPECT_EQ(c->appearMode(), 1);
  EXPECT_EQ(c->verticalPadding(), 4.0f);
  ASSERT_NE(c->state(), s->state());
  c->state()->setBackgroundColor(Color::deviceRGB(1, 0, 0, 1));
  EXPECT_EQ(s->state()->backgroundColor(), Color::deviceRGB(0.8f, 0.8f, 0.8f, 0.8f));
}

TEST(TextVisualizationTest, BuiltInStyles) {
  StyleDefaults styles;
  auto one = StyleDefaults::as<TextVisualization>(styles.text->visualizations().at(0));
  auto two = StyleDefaults::as<TextVisualization>(styles.text->visualizations().at(1));
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->name(), "Tavolux 1");
  EXPECT_EQ(one->font().pointSizeF(), 48);
  EXPECT_EQ(one->font().family(), systemFontFamily());
  EXPECT_EQ(one->color(), Color::deviceRGB(1, 1, 1, 1));
  EXPECT_EQ(one->alignment(), 1);
  EXPECT_EQ(one->verticalAlignment(), 1);
  EXPECT_FALSE(one->state()->drawsBackground());
  EXPECT_TRUE(one->state()->drawsShadow());
  EXPECT_EQ(one->state()->shadowColor(), Color::deviceRGB(0, 0, 0, 0.3f));
  EXPECT_EQ(one->state()->shadowDistance(), 5.0f);
  EXPECT_EQ(one->state()->cornerRadius(), 0.0f);
  EXPECT_EQ(two->font().family(), "Helvetica");
  EXPECT_EQ(two->font().pointSizeF(), 36);
  EXPECT_EQ(two->horizontalPadding(), 20.0f);
  EXPECT_EQ(two->verticalPadding(), 10.0f);
  EXPECT_TRUE(two->state()->drawsBackground());
  EXPECT_EQ(two->state()->backgroundColor(), Color::deviceRGB(0.8f, 0.8f, 0.8f, 0.5f));
  EXPECT_EQ(two->state()->cornerRadius(), 10.0f);
  EXPECT_EQ(two->state()->shadowDistance(), 3.0f);
  EXPECT_FALSE(two->state()->drawsFrame());
}

// ---- editors -----------------------------------------------------------------------------------------------

class EditorTest : public ::testing::Test {
 protected:
  StyleDefaults styles;
  static QStringList titles(const MenuDescription& menu) {
    QStringList out;
    for (const auto& i : menu.items) out << i.title;
    return out;
  }
};

class RecordingObserver : public TextVisualizationChangeObserver {
 public:
  void setTextVisualization(const Ref<TextVisualization>& style) override { chosen.append(style); }
  void textVisualizationChanged() override { ++changes; }
  QList<Ref<TextVisualization>> chosen;
  int changes = 0;
};

TEST_F(EditorTest, NewDuplicateAndRemove) {
  MouseVisualizationEditor editor(styles.mouse);
  int focus = 0, menus = 0;
  QList<QFont> fonts;
  editor.focusNameField = [&] { ++focus; };
  editor.presetMenuChanged = [&] { ++menus; };
  editor.selectedFontChanged = [&](const QFont& f) { fonts.append(f); };
  auto first = StyleDefaults::as<MouseVisualization>(styles.mouse->visualizations().first());
  editor.openWithVisualization(first, nullptr);
  EXPECT_TRUE(editor.isOpen());
  EXPECT_EQ(editor.currentlySelectedVisualization(), first);
  EXPECT_EQ(editor.presetMenu().items.at(editor.selectedPresetIndex()).title, "Tavolux 1");
  EXPECT_EQ(fonts.size(), 1);

  editor.addNewVisualization();
  auto made = editor.currentlySelectedVisualization();
  EXPECT_EQ(made->name(), "New Style");
  EXPECT_TRUE(styles.mouse->visualizations().contains(made));
  EXPECT_EQ(focus, 1);
  EXPECT_TRUE(titles(editor.presetMenu()).contains(QStringLiteral("New Style")));
  EXPECT_EQ(editor.presetMenu().items.at(editor.selectedPresetIndex()).representedObject, made);

  editor.setVisualization(*editor.presetMenu().itemWithRepresentedObject(first.get()));
  editor.duplicateCurrentVisualization();
  EXPECT_EQ(editor.currentlySelectedVisualization()->name(), "Tavolux 1 Copy");
  EXPECT_FALSE(editor.currentlySelectedVisualization()->isTavoluxOwn());
  EXPECT_EQ(focus, 2);

  // Renaming rebuilds the pop-up with the new name.
  const int before = menus;
  editor.currentlySelectedVisualization()->setName(QStringLiteral("Renamed"));
  EXPECT_GT(menus, before);
  EXPECT_TRUE(titles(editor.presetMenu()).contains(QStringLiteral("Renamed")));

  // Removing every style leaves the built-in ones, the first of them selected.
  for (int i = 0; i < 10; ++i) editor.removeVisualization();
  EXPECT_EQ(styles.mouse->visualizations().size(), 2);
  EXPECT_EQ(editor.currentlySelectedVisualization()->name(), "Tavolux 1");
  EXPECT_GE(editor.selectedPresetIndex(), 0);
  editor.close();
  EXPECT_FALSE(editor.isOpen());
  EXPECT_FALSE(styles.defaults->hasUnsavedChanges());
}

TEST_F(EditorTest, FontChangesSkipBuiltInStyles) {
  TextVisualizationEditor editor(styles.text);
  auto builtIn = StyleDefaults::as<TextVisualization>(styles.text->visualizations().first());
  editor.open(builtIn, nullptr);
  const double size = builtIn->font().pointSizeF();
  auto bigger = [](const QFont& f) {
    QFont g = f;
    g.setPointSizeF(f.pointSizeF() + 10);
    return g;
  };
  editor.changeFont(bigger);
  EXPECT_EQ(builtIn->font().pointSizeF(), size);
  editor.duplicateCurrentVisualization();
  auto copy = StyleDefaults::as<TextVisualization>(editor.currentlySelectedVisualization());
  EXPECT_EQ(copy->name(), "Tavolux 1 Copy");
  editor.changeFont(bigger);
  EXPECT_EQ(copy->font().pointSizeF(), size + 10);
  // Written as it was made: a second launch sees the bigger font.
  styles.restart();
  auto read = StyleDefaults::as<TextVisualization>(styles.text->visualizations().last());
  EXPECT_EQ(read->font().pointSizeF(), size + 10);
}

TEST_F(EditorTest, TheTextEditorReportsOnlyToItsChangeObserver) {
  TextVisualizationEditor editor(styles.text);
  RecordingObserver panel;
  auto one = StyleDefaults::as<TextVisualization>(styles.text->visualizations().at(0));
  auto two = StyleDefaults::as<TextVisualization>(styles.text->visualizations().at(1));
  editor.open(one, nullptr);
  editor.setVisualization(*editor.presetMenu().itemWithRepresentedObject(two.get()));
  EXPECT_TRUE(panel.chosen.isEmpty());

  editor.setChangeObserver(&panel);
  editor.setVisualization(*editor.presetMenu().itemWithRepresentedObject(one.get()));
  ASSERT_EQ(panel.chosen.size(), 1);
  EXPECT_EQ(panel.chosen.first(), one);
  one->state()->setShadowDistance(12);
  one->setVerticalPadding(2);
  EXPECT_EQ(panel.changes, 2);
  two->setVerticalPadding(3);  // not the selected style
  EXPECT_EQ(panel.changes, 2);
  editor.setChangeObserver(nullptr);
  one->setVerticalPadding(5);
  EXPECT_EQ(panel.changes, 2);
  editor.close();
}

TEST_F(EditorTest, TheTextEditorSelectsTheStyleWithTheSameIdentifier) {
  TextVisualizationEditor editor(styles.text);
  auto one = styles.text->visualizations().at(0);
  auto twin = objectFromVariant<TextVisualization>(
      unarchiveObjectWithData(archivedDataWithRootObject(one), BaseVisualizationController::archiveClasses()));
  ASSERT_TRUE(twin);
  editor.open(twin, nullptr);
  ASSERT_GE(editor.selectedPresetIndex(), 0);
  EXPECT_EQ(editor.presetMenu().items.at(editor.selectedPresetIndex()).representedObject, one);
  // The click editor looks for the object itself.
  MouseVisualizationEditor clicks(styles.mouse);
  auto click = styles.mouse->visualizations().at(0);
  auto clickTwin = objectFromVariant<MouseVisualization>(
      unarchiveObjectWithData(archivedDataWithRootObject(click), BaseVisualizationController::archiveClasses()));
  clicks.open(clickTwin, nullptr);
  EXPECT_EQ(clicks.selectedPresetIndex(), -1);
}

TEST_F(EditorTest, TheClickPreviewFollowsTheSelectedStyle) {
  MouseVisualizationEditor editor(styles.mouse);
  auto style = StyleDefaults::as<MouseVisualization>(styles.mouse->visualizations().at(1));
  editor.openWithVisualization(style, nullptr);
  EXPECT_TRUE(editor.preview().isPreviewing());
  EXPECT_EQ(editor.preview().strength(), 4);
  EXPECT_TRUE(editor.preview().filled());
  EXPECT_EQ(editor.preview().duration(), 2.0);
  style->setStrength(6);
  style->setShowButtonName(true);
  style->setLeftClickColor(Color::deviceRGB(0, 1, 0, 1));
  style->setClickFont(dejaVu(8));
  EXPECT_EQ(editor.preview().strength(), 6);
  EXPECT_TRUE(editor.preview().showButtonNames());
  EXPECT_EQ(editor.preview().color(), Color::deviceRGB(0, 1, 0, 1));
  EXPECT_EQ(editor.preview().font().pointSizeF(), 8);
  auto other = StyleDefaults::as<MouseVisualization>(styles.mouse->visualizations().at(0));
  editor.setVisualization(*editor.presetMenu().itemWithRepresentedObject(other.get()));
  EXPECT_EQ(editor.preview().strength(), 2);
  style->setStrength(9);  // no longer selected
  EXPECT_EQ(editor.preview().strength(), 2);
  editor.close();
}

}  // namespace
}  // namespace tvx
