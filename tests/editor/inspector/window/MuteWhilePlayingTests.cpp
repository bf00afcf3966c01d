// A sound clip muted from its inspector group while the editor plays, on the test X server and
// the private sound server: the default sink's monitor hears the clip, the mute check box is
// clicked, playback goes on and the monitor goes quiet.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTemporaryDir>
#include <QTest>

#include "../../../clips/SoundFixtures.h"
#include "../../../support/editor/EditorWindowDriving.h"
#include "../../../support/editor/EditorWindowHarness.h"
#include "PulseTestSupport.h"
#include "XClient.h"
#include "clips/CompositionAudioTrackObject.h"
#include "clips/CompositionQTMovie.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/DocumentMediaManager.h"
#include "editor/inspector/view/AudioGroupControllers.h"
#include "editor/inspector/view/CompositionInspectorViewController.h"
#include "editor/inspector/view/CompositionObjectPropertiesViewController.h"
#include "editor/window/core/CompositionMainWindowController.h"
#include "editor/window/view/CompositionMainWindow.h"

namespace tvx::test {
namespace {

// Time limit in milliseconds for both waitUntil calls below, so 30 seconds. The quiet and sound
// waits of the monitor are given no limit here.
constexpr int kOutcomeMs = 30000;

TEST(MuteWhilePlaying, TheClipFallsSilentAndPlaybackGoesOn) {
  TVX_REQUIRE_PRIVATE_PULSE();
  useEditorServices();
  DisplayLock lock;
  XClient x;
  ASSERT_TRUE(x.ok());
  QTemporaryDir dir;
  const QString package = dir.filePath(QStringLiteral("Sound.tavolux"));
  {
    // The package is built, saved and closed inside this block, so its handles are gone before the
    // session opens the same path. What plays later was therefore loaded from disk.
    auto document = create<CompositionDocument>();
    auto container = document->compositionObjectContainer();
    container->setCanvasSize(QSizeF(640, 480));
    const QString tone = writeSoundMovie(dir.filePath(QStringLiteral("tone.mov")), 44100, 2, 20.0);
    auto movie = alloc<CompositionQTMovie>();
    movie->initWithMediaEntry(document->mediaManager()->entryForResourceWithFileSystemPath(tone));
    auto clip = alloc<CompositionAudioTrackObject>();
    clip->initWithCompositionObjectsContainer(container);
    clip->setMovie(movie);
    clip->setTrackOffset(0);
    clip->setTrackIndex(0);
    // The clip covers its whole own length from time 0. The clip has to have its movie by now,
    // because duration() is asked of the clip itself.
    clip->setStartTimeEndTime(CompositionTime(0), CompositionTime(clip->duration()));
    container->addObject(clip);
    DocumentError error;
    ASSERT_TRUE(document->saveToURL(package, SaveOperation::SaveAs, &error)) << error.localizedFailureReason.toStdString();
    document->close();
  }
  EditorWindowSession session(package);
  ASSERT_TRUE(session.ok());
  // The clip built above belonged to the closed document. The session has loaded its own objects,
  // so the clip is looked up again by type; the package holds one, and muted() is read from this
  // one after the click.
  Ref<CompositionAudioTrackObject> clip;
  for (const auto& o : session.document()->compositionObjectContainer()->objects())
    if (auto a = std::dynamic_pointer_cast<CompositionAudioTrackObject>(o)) clip = a;
  ASSERT_TRUE(clip);
  CompositionMainWindowController* controller = session.controller();
  auto* pane = dynamic_cast<CompositionInspectorViewController*>(controller->pane(EditorPaneKind::Inspector));
  ASSERT_NE(pane, nullptr);
  controller->setSelectedObjects({clip}, false);
  x.focus(xcb_window_t(session.window()->winId()));
  x.sync();
  // value(1) gives a null pointer when there is no second section button, so a missing tab ends
  // the test at the next line instead of crashing in mouseClick.
  QAbstractButton* propertiesTab = pane->sectionButtons().value(1);
  ASSERT_NE(propertiesTab, nullptr);
  QTest::mouseClick(propertiesTab, Qt::LeftButton);
  QCheckBox* mute = nullptr;
  // The group controllers are read anew on each poll, because the audio group need not exist right
  // after the tab click. Visibility is part of the condition since a real pointer click follows,
  // and that needs the box on the screen.
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& g : pane->propertiesViewCtrl()->propertyControllers())
          if (auto m = std::dynamic_pointer_cast<AudioPropertiesController>(g))
            mute = m->outlet<QCheckBox>(QStringLiteral("mutedCheckbox"));
        return mute && mute->isVisible();
      },
      kOutcomeMs));

  // PulseAudio names the source that carries a sink's output after the sink with ".monitor" added:
  // a sink called "out" is heard through "out.monitor".
  const QString sink = pactl({QStringLiteral("get-default-sink")});
  MonitorListener monitor(sink + QStringLiteral(".monitor"));
  ASSERT_TRUE(monitor.started());
  // Quiet is required before the start, and the loud sample count is taken after it, so sound
  // found beyond that count comes from this playback.
  ASSERT_TRUE(monitor.waitForQuiet());
  const long before = monitor.loudSamples();
  controller->startPlay();
  ASSERT_TRUE(controller->isPlaying());
  // This has to pass before the click. Without proof that the clip was audible, the silence
  // checked at the end would also be met by a clip that never played.
  ASSERT_TRUE(monitor.waitForSound(before)) << "the clip was not heard";

  // A real click on the mute switch while playing.
  XInput(x).click(mute->mapToGlobal(QPoint(8, mute->height() / 2)));
  ASSERT_TRUE(waitUntil([&] { return clip->muted(); }, kOutcomeMs)) << "the click did not mute the clip";
  // Playback is checked here and again after the quiet wait, because a stopped player is silent
  // too. These checks are EXPECTs, so a failure still lets stopPlay and monitor.stop run.
  EXPECT_TRUE(controller->isPlaying()) << "muting stopped playback";
  EXPECT_TRUE(monitor.waitForQuiet()) << "the muted clip is still heard";
  EXPECT_TRUE(controller->isPlaying());
  controller->stopPlay();
  monitor.stop();
}

}  // namespace
}  // namespace tvx::test
