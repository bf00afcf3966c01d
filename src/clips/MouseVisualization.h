#pragma once
// The mouse-click style: how a recorded click is drawn as concentric rings that grow and fade
// around the click point, with an optional label naming the button. The same keyed archive is
// kept in the user defaults (the user's styles), in documents (the clips' styles and the
// composition's copies) and in the request that starts a recording, which the recorder
// decodes.
//
// Archive keys, after the base keys: "duration" (double), "strength" (int), "size" (float),
// "leftClickColor", "rightClickColor", "clickFont", "clickFontColor" (objects), "filled",
// "key_clickBump" (bools), "key_clickBumpWidth", "key_clickBumpExtent" (floats),
// "key_visualizesClicks" (a number object holding a bool; missing reads as YES), and the three
// label switches "key_showButtonName", "key_showClickCount", "key_showMouseWheel" (bools;
// missing reads as NO), so that they survive a save and reach the recorder with the style.
//
// Also here: the controller of the kind with its two built-in styles, the drawing functions of
// a click at a given progress, the animated preview of the style editor (drawing and timing, no
// widget), the font text of the editor's bindings, and the click preferences of the recording
// window (their initial values and the style built from them for a recording).

#include <QByteArray>
#include <QFont>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "clips/BaseVisualization.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GeometryTypes.h"

namespace tvx {

class GraphicsContext;
class Timer;
class UserDefaults;

class MouseVisualization : public BaseVisualization {
  TVX_OBJECT(MouseVisualization, BaseVisualization)
 public:
  // Duration 1 s, strength 3, size 20, not filled, clicks shown, left blue, right red, label
  // in the system font of 12 points in dark grey, no label switches, bump off (20, 40).
  void init() override;
  void encodeWithCoder(KeyedArchiver& coder) const override;
  bool initWithCoder(KeyedUnarchiver& coder) override;
  // The base copy with duration, strength, size, filled, both button colours, the label font
  // and the three label switches; the others keep their initial values.
  Ref<BaseVisualization> copy() const override;
  QString description() const override;
  QStringList archivedKeyPaths() const override;

  // The style's archive alone (the record request carries it) and the style read back from
  // one (null, with `error`, when the data is not a usable style archive).
  QByteArray archivedData() const;
  static Ref<MouseVisualization> fromArchivedData(const QByteArray& data, QString* error = nullptr);

  double duration() const { return duration_; }
  void setDuration(double seconds);
  qint32 strength() const { return strength_; }
  void setStrength(qint32 rings) { setAndNotify(strength_, rings, QStringLiteral("strength")); }
  float size() const { return size_; }
  void setSize(float points);
  bool filled() const { return filled_; }
  void setFilled(bool on) { setAndNotify(filled_, on, QStringLiteral("filled")); }
  bool visualizesClicks() const { return visualizesClicks_; }
  void setVisualizesClicks(bool on) { setAndNotify(visualizesClicks_, on, QStringLiteral("visualizesClicks")); }
  // The colour setters store the colour in RGB components (blended with white at fraction 0).
  Color leftClickColor() const { return leftClickColor_; }
  void setLeftClickColor(const Color& color);
  Color rightClickColor() const { return rightClickColor_; }
  void setRightClickColor(const Color& color);
  QFont clickFont() const { return clickFont_; }
  void setClickFont(const QFont& font) { setAndNotify(clickFont_, font, QStringLiteral("clickFont")); }
  Color clickFontColor() const { return clickFontColor_; }
  void setClickFontColor(const Color& color);
  bool showClickCount() const { return showClickCount_; }
  void setShowClickCount(bool on) { setAndNotify(showClickCount_, on, QStringLiteral("showClickCount")); }
  bool showMouseWheel() const { return showMouseWheel_; }
  void setShowMouseWheel(bool on) { setAndNotify(showMouseWheel_, on, QStringLiteral("showMouseWheel")); }
  bool showButtonName() const { return showButtonName_; }
  void setShowButtonName(bool on) { setAndNotify(showButtonName_, on, QStringLiteral("showButtonName")); }
  bool clickBump() const { return clickBump_; }
  void setClickBump(bool on) { setAndNotify(clickBump_, on, QStringLiteral("clickBump")); }
  float clickBumpWidth() const { return clickBumpWidth_; }
  void setClickBumpWidth(float w);
  float clickBumpExtent() const { return clickBumpExtent_; }
  void setClickBumpExtent(float e);

  // ---- the click preferences of the recording window (user-defaults keys "mouseClickDuration",
  // "mouseClickStrength", "mouseClickSize", "mouseClickFilled", "visualizeMouseClicks",
  // "visualizeButtonLabels", "showMouseWheel", "showClickCount", "mouseFont", "mouseColorLeft",
  // "mouseColorRight", "mouseLabelColor"; colours and the font stored as their keyed archives)
  static QVariantMap clickPreferenceInitialValues();
  // A new style from those preferences, the three label switches, the click switch and the
  // label colour included: the style a recording draws its clicks with.
  static Ref<MouseVisualization> visualizationFromClickPreferences(const UserDefaults& defaults);
  // A colour or font stored as a keyed archive under `key`; `fallback` when there is none or
  // it is not one.
  static Color archivedColorForKey(const UserDefaults& defaults, const QString& key, const Color& fallback);
  static QFont archivedFontForKey(const UserDefaults& defaults, const QString& key, const QFont& fallback);

 private:
  double duration_ = 1.0;
  qint32 strength_ = 3;
  float size_ = 20.0f;
  bool filled_ = false;
  bool visualizesClicks_ = true;
  Color leftClickColor_;
  Color rightClickColor_;
  QFont clickFont_;
  Color clickFontColor_;
  bool showClickCount_ = false;
  bool showMouseWheel_ = false;
  bool showButtonName_ = false;
  bool clickBump_ = false;
  float clickBumpWidth_ = 20.0f;
  float clickBumpExtent_ = 40.0f;
};

class MouseVisualizationController : public BaseVisualizationController {
  TVX_OBJECT(MouseVisualizationController, BaseVisualizationController)
 public:
  // The one controller of the kind, made on first call over the standard user defaults.
  static Ref<MouseVisualizationController> sharedInstance();
  // Makes `controller` the kind's one controller (a test's, or one over other defaults).
  static void setSharedInstance(const Ref<MouseVisualizationController>& controller);

  QString userDefaultsKey() const override { return QStringLiteral("mouseVisualizations"); }
  const ClassInfo& visualizationClass() const override { return MouseVisualization::staticClass(); }
  // "Tavolux 1" (size 34, strength 2, duration 0.75) and "Tavolux 2" (filled, duration 2,
  // strength 4), both built-in.
  void generateStandardVisualizations() override;
  QList<Ref<BaseVisualization>> visualizationsDocument(const Ref<CompositionDocument>& document) const override;
};

// ---- drawing (into the current graphics context) ---------------------------------------------------

// Rings i = 0 … n − 1 around `centre`: radius i × p × size, line width n − i, the colour with
// alpha 1 − p, filled or stroked. Nothing for n ≤ 0.
void drawMouseClick(float progress, int strength, const Color& color, bool filled, Point centre, float size);
// Radial ramps i = 0 … n − 1 of radius i × p × size from the colour at alpha 0 in the centre
// to the colour at alpha 1 − p at the rim. Nothing for n ≤ 0.
void drawGradientMouseClickInContext(GraphicsContext& ctx, float progress, int strength, const Color& color,
                                     Point centre, float size);
// The label's alpha: 1 up to half the animation, then falling to 0 at its end (2 − 2p).
float textAlphaForProgress(float progress);

// ---- the style editor's animated preview -------------------------------------------------------------

// Plays one click in a loop: the rings grow and fade for `duration` seconds, the view stays
// empty for one second, and the cycle starts again. A timer of the current clock advances it
// every 0.04 s while previewing; `needsDisplay` is told after every step.
class MouseVisualizationPreview {
 public:
  MouseVisualizationPreview() = default;
  ~MouseVisualizationPreview();
  MouseVisualizationPreview(const MouseVisualizationPreview&) = delete;
  MouseVisualizationPreview& operator=(const MouseVisualizationPreview&) = delete;

  // None of the setters asks for redisplay: the next tick does.
  void setStrength(int strength) { strength_ = strength; }
  void setFilled(bool filled) { filled_ = filled; }
  void setSize(float size) { size_ = size; }
  void setDuration(double duration) { duration_ = duration; }
  void setShowButtonNames(bool on) { showButtonNames_ = on; }
  void setShowClickCount(bool on) { showClickCount_ = on; }
  void setColor(const Color& color) { color_ = color; }
  void setFont(const QFont& font) { font_ = font; }
  int strength() const { return strength_; }
  bool filled() const { return filled_; }
  float size() const { return size_; }
  double duration() const { return duration_; }
  bool showButtonNames() const { return showButtonNames_; }
  bool showClickCount() const { return showClickCount_; }
  Color color() const { return color_; }
  QFont font() const { return font_; }

  // Starts the timer (nothing when it runs) with the animation at its start.
  void startPreviewing();
  void stopPreviewing();
  bool isPreviewing() const;
  // One step of the animation at the clock's present time.
  void advanceAnimation();
  float fraction() const { return fraction_; }

  // The preview in `bounds`: a rounded grey ramp, the rings at the present fraction around the
  // centre, and with button names the label "Left" (" (2)" with the click count) in a bubble.
  void draw(GraphicsContext& ctx, const Rect& bounds) const;

  std::function<void()> needsDisplay;

 private:
  std::shared_ptr<Timer> timer_;
  int strength_ = 0;
  Color color_;
  bool filled_ = false;
  float size_ = 0;
  double duration_ = 0;
  double startTime_ = 0;
  float fraction_ = 0;
  bool showButtonNames_ = false;
  QFont font_;
  bool showClickCount_ = false;
};

// The font as text in bindings: "<font name> <points> pt." with the size truncated to whole
// points; null for no font. No reverse transformation.
struct FontNameValueTransformer {
  static QVariant transformedValue(const QVariant& font);
  static bool allowsReverseTransformation() { return false; }
};

}  // namespace tvx
