/*
 * Builds the table of initial setting values and hands it to the defaults controller, then brings
 * the update flags in line with each other. The table joins the values listed here with the click
 * preferences that MouseVisualization supplies. The flags are read and written through the same
 * controller, after it has received the table.
 */
#include "frontend/UserDefaultsInitialValues.h"

#include "clips/MouseVisualization.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/UserDefaultsController.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsCodecs.h"

namespace tvx {

namespace {

QByteArray archivedColor(const Color& color) { return archivedDataWithRootObject(QVariant::fromValue(color)); }

QString valuesPath(const char* key) { return QStringLiteral("values.") + QLatin1String(key); }

}  // namespace

QVariantMap userDefaultsInitialValues() {
  // Comes before the table because archivedColor already archives colours while the table is being
  // built.
  registerGraphicsValueCodecs();
  QVariantMap values{
      {QStringLiteral("numberOfUndoSteps"), 10},
      {QStringLiteral("defaultFillDraw"), true},
      {QStringLiteral("defaultFrameDraw"), false},
      {QStringLiteral("defaultShadowDraw"), false},
      {QStringLiteral("defaultFillColor"), archivedColor(Color::deviceRGB(0.5f, 0.5f, 0.5f, 1))},
      {QStringLiteral("defaultFrameColor"), archivedColor(Color::deviceRGB(0, 0, 1, 1))},
      {QStringLiteral("defaultShadowColor"), archivedColor(Color::deviceRGB(0, 0, 0, 1))},
      {QStringLiteral("defaultFrameThickness"), 2.0f},
      {QStringLiteral("defaultShadowBlur"), 5.0f},
      {QStringLiteral("defaultShadowDistance"), 5.0f},
      {QStringLiteral("defaultShadowOpacity"), 1.0f},
      {QStringLiteral("defaultShadowAngle"), 180.0f},
      {QStringLiteral("captureMousePointer"), true},
      {QStringLiteral("iSightCapture"), false},
      {QStringLiteral("cameraTransparency"), 1.0f},
      {QStringLiteral("selectedInspectorLibraryTabViewIndex"), 0},
      {QStringLiteral("maximumRecordingFrameRate"), 25.0f},
      // The non-keyed form; a keyed colour stored by earlier versions still reads.
      {QStringLiteral("desktopBackgroundColor"), nonKeyedArchivedColor(Color::blackColor())},
  };
  // The click keys (their colours, font, sizes and switches) keep the values the click
  // overlays and the record request are built around, from one place.
  const QVariantMap clicks = MouseVisualization::clickPreferenceInitialValues();
  // insert replaces an existing entry, so for a key present in both tables the click value wins.
  for (auto it = clicks.begin(); it != clicks.end(); ++it) values.insert(it.key(), it.value());
  return values;
}

void applyUserDefaultsInitialValues(UserDefaultsController& controller) {
  controller.setInitialValues(userDefaultsInitialValues());
  // Both helpers take the bare key and add the prefix, so "acceptBetaUpdates" is reached as
  // "values.acceptBetaUpdates". An invalid value reads as false.
  const auto flag = [&controller](const char* key) { return controller.valueForKeyPath(valuesPath(key)).toBool(); };
  const auto setFlag = [&controller](const char* key, bool on) { controller.setValueForKeyPath(on, valuesPath(key)); };
  // With this flag already on, the developer flag is switched off and beta updates on, whatever
  // was stored for them.
  if (flag("TVLX2BetaUpdates")) {
    setFlag("acceptQuorvelDeveloperUpdates", false);
    setFlag("acceptBetaUpdates", true);
  }
  // Read again after the step above. With both flags off, this block turns both on, and the next
  // start then takes the first block.
  if (!flag("acceptBetaUpdates")) {
    setFlag("acceptBetaUpdates", true);
    setFlag("TVLX2BetaUpdates", true);
  }
}

}  // namespace tvx
