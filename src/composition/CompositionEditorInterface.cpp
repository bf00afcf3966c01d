#include "composition/CompositionEditorInterface.h"

#include "platform/foundation/Log.h"

namespace tvx {

CompositionServices& compositionServices() {
  static CompositionServices services;
  return services;
}

void systemBeep() {
  if (const auto& beep = compositionServices().beep) beep();
}

void runAlertPanel(const QString& title, const QString& message, const QString& button) {
  if (const auto& alert = compositionServices().runAlert)
    alert(title, message, button);
  else
    logLine(QStringLiteral("alert: %1: %2").arg(title, message));
}

EnlargeCanvasAnswer askToEnlargeCanvas(CompositionDocument& document, bool withSuppressionBox) {
  if (const auto& ask = compositionServices().askToEnlargeCanvas) return ask(document, withSuppressionBox);
  logLine(QStringLiteral("enlarge canvas: no editor to ask; the canvas is enlarged"));
  return {true, false};
}

}  // namespace tvx
