#pragma once
// The style tests' surroundings: a user-defaults domain of their own (removed afterwards) with
// the two shared style controllers made over it, and the pinned font of the text tests.

#include <gtest/gtest.h>

#include <QFile>
#include <QUuid>
#include <memory>

#include "clips/MouseVisualization.h"
#include "clips/TextVisualization.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx::test {

// Fresh defaults and controllers; `restart` makes new controllers over the same defaults (a
// second launch of the program).
class StyleDefaults {
 public:
  StyleDefaults() {
    domain = QStringLiteral("com.quorvel.Tavolux.styletest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    defaults = std::make_unique<UserDefaults>(domain);
    restart();
  }
  ~StyleDefaults() {
    MouseVisualizationController::setSharedInstance(nullptr);
    TextVisualizationController::setSharedInstance(nullptr);
    mouse.reset();
    text.reset();
    const QString path = defaults->filePath();
    defaults.reset();
    QFile::remove(path);
  }
  void restart() {
    mouse = alloc<MouseVisualizationController>();
    mouse->initWithDefaults(defaults.get());
    text = alloc<TextVisualizationController>();
    text->initWithDefaults(defaults.get());
    MouseVisualizationController::setSharedInstance(mouse);
    TextVisualizationController::setSharedInstance(text);
  }
  template <class T> static Ref<T> as(const Ref<BaseVisualization>& s) { return std::dynamic_pointer_cast<T>(s); }

  QString domain;
  std::unique_ptr<UserDefaults> defaults;
  Ref<MouseVisualizationController> mouse;
  Ref<TextVisualizationController> text;
};

inline QFont dejaVu(double points) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPointSizeF(points);
  return f;
}

// A text style in the pinned font without background, frame or shadow.
inline Ref<TextVisualization> plainTextStyle(double points = 20) {
  auto s = create<TextVisualization>();
  s->setFont(dejaVu(points));
  s->setColor(Color::deviceRGB(0, 0, 0, 1));
  s->state()->setDrawsBackground(false);
  return s;
}

}  // namespace tvx::test
