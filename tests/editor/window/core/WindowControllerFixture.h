#pragma once
// A document with a real container and a window controller on a fake clock, with objects that
// record when playback tells them about itself.

#include <gtest/gtest.h>

#include <QStringList>

#include "../../../support/lib/TestSupport.h"
#include "composition/CompositionBaseObject.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionNotifications.h"
#include "composition/CompositionObjectsContainer.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "composition/CompositionUndoManager.h"

namespace tvx::test {

// One shared record of what happened, in order.
using EventLog = std::shared_ptr<QStringList>;

// Class descriptions under the names the container sorts by (never registered, so they meet no
// real class): an object drawn on the canvas, and a sound that is not.
inline const ClassInfo& canvasKind() {
  static ClassInfo c(QStringLiteral("CompositionRectangularObject"), &CompositionBaseObject::staticClass(), {});
  return c;
}
inline const ClassInfo& soundKind() {
  static ClassInfo c(QStringLiteral("CompositionAudioTrackObject"), &canvasKind(), {});
  return c;
}

class RecordingObject : public CompositionBaseObject {
 public:
  bool onCanvas = true;
  const ClassInfo& objectClass() const override { return onCanvas ? canvasKind() : soundKind(); }
  EventLog log;
  bool drawsInPreviewView() const override { return onCanvas; }
  void prepareForPlayBackAtTime(CompositionTime t) override {
    if (log) log->append(QStringLiteral("prepare %1").arg(t.seconds()));
  }
  void donePlayBackAtTime(CompositionTime t) override {
    if (log) log->append(QStringLiteral("done %1").arg(t.seconds()));
  }
};

class FakeKeyboard : public KeyboardState {
 public:
  bool command = false;
  bool commandHeld() const override { return command; }
};

class RecordingHost : public EditorWindowHost {
 public:
  EventLog log = std::make_shared<QStringList>();
  void setAlignMenuEnabled(bool on) override { log->append(QStringLiteral("align %1").arg(on)); }
  void showIndeterminateProgress() override { log->append(QStringLiteral("indeterminate")); }
  void hideProgress() override { log->append(QStringLiteral("hide")); }
  void showDeterminateProgress(double v) override { log->append(QStringLiteral("determinate %1").arg(v)); }
  void makeSequencerViewFirstResponder() override { log->append(QStringLiteral("timeline keyboard")); }
};

class WindowControllerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    document = create<CompositionDocument>();
    container = document->compositionObjectContainer();
    controller = alloc<CompositionMainWindowController>();
    controller->setKeyboardState(&keyboard);
    controller->setHost(&host);
    controller->setDocument(document);
  }
  void TearDown() override {
    NotificationCenter::defaultCenter().removeObserver(this);
    controller.reset();
  }
  Ref<RecordingObject> add(double start, double end, bool onCanvas = true) {
    auto o = alloc<RecordingObject>();
    o->initWithCompositionObjectsContainer(container);
    o->setStartTimeEndTime(CompositionTime(start), CompositionTime(end));
    o->onCanvas = onCanvas;
    o->log = log;
    container->addObject(o);
    return o;
  }
  // Records notifications of `name` with their "currentTime" (or "time") value.
  void record(const QString& name) {
    NotificationCenter::defaultCenter().addObserver(this, name, nullptr, [this, name](const Notification& n) {
      const QVariant t = n.userInfo.contains(kCurrentTimeKey) ? n.userInfo.value(kCurrentTimeKey)
                                                              : n.userInfo.value(QStringLiteral("time"));
      log->append(QStringLiteral("%1 %2%3").arg(name).arg(t.toDouble()).arg(n.object == container.get() ? "" : " (other sender)"));
    });
  }
  // Records the prior and final notices of a key of the controller.
  void recordKey(const QString& key) {
    controller->addObserver(this, key, ObservingNew | ObservingPrior, nullptr,
                            [this](const QString& k, Object*, const KeyValueChange& c, void*) {
                              log->append(c.isPrior ? QStringLiteral("will %1").arg(k)
                                                    : QStringLiteral("did %1 %2").arg(k, c.newValue.toString()));
                            });
  }

  FakeClock clock{0.0};
  ScopedClock useClock{clock};
  FakeKeyboard keyboard;
  RecordingHost host;
  EventLog log = std::make_shared<QStringList>();
  Ref<CompositionDocument> document;
  Ref<CompositionObjectsContainer> container;
  Ref<CompositionMainWindowController> controller;
};

}  // namespace tvx::test
