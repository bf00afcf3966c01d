// A package holding every kind of model object the library has: the program that links only the
// library (tests/registration) opens it to show that every kind is registered without being
// named. With TAVOLUX_EVERY_KIND_PACKAGE set the package is written there.

#include <QFileInfo>
#include <algorithm>

#include "../clips/MovieClipFixtures.h"
#include "../clips/SoundFixtures.h"
#include "../clips/StyleFixtures.h"
#include "ArchiveClassNames.h"
#include "PackageFixtures.h"
#include "clips/CompositionAudioTrackObject.h"
#include "composition/CompositionArchiving.h"
#include "composition/CompositionChapterMark.h"
#include "composition/CompositionPackageFiles.h"
#include "composition/CompositionShapeObject.h"
#include "composition/CompositionTextObject.h"
#include "composition/CompositionTransition.h"
#include "composition/CompositionTriggeredStates.h"
#include "composition/CoreClasses.h"

namespace tvx {
namespace {

// Builds one document through the model's own calls and checks, by class name, what its saved
// archive holds. Objects go into the container with their links, styles, media and triggered
// states, the document is saved as a package, and the names read back from the archive are
// compared with the registered classes. A registered class that can be archived and instantiated
// must turn up there unless it is exempt by name, so a new kind of model object fails the test
// until an example of it is added before the save.
class EveryKindPackageTest : public test::PackageFixture {
 protected:
  test::StyleDefaults styles;
};

TEST_F(EveryKindPackageTest, HoldsEveryArchivableKindOfTheLibrary) {
  auto container = document->compositionObjectContainer();
  // The span is set before the object joins the container, so the container receives it with its
  // times in place.
  auto timed = [&](const Ref<CompositionBaseObject>& o, double start, double end) {
    o->setStartTimeEndTime(CompositionTime(start), CompositionTime(end));
    container->addObject(o);
  };
  auto plain = alloc<CompositionBaseObject>();
  plain->initWithCompositionObjectsContainer(container);
  timed(plain, 0, 2);
  auto box = addRectangular(document, Rect(10, 10, 40, 30), 0, 3);
  auto picture = addImage(document, test::writePicture(path(QStringLiteral("picture.png")), 8, 6), 1, 4);
  auto transition = alloc<CompositionTransition>();
  transition->initWithStartObjectAndEndObject(box, picture, container);
  container->addObject(transition);
  // Called last, when the transition knows both ends and is in the container. The ends were given
  // 0 to 3 and 1 to 4, so they share the stretch from 1 to 3.
  transition->setupTimes();

  auto style = std::dynamic_pointer_cast<TextVisualization>(styles.text->addNewVisualization());
  auto text = alloc<CompositionTextObject>();
  text->initWithCompositionObjectsContainer(container);
  timed(text, 0, 4);
  text->setTextVisualization(style);
  text->setText(QStringLiteral("Every kind"));
  auto star = alloc<CompositionShapeObject>();
  star->initWithCompositionObjectsContainerAndShapeKind(container, CompositionShapeObject::kPolygon);
  timed(star, 1, 3);
  star->setIsStarForTime(true, CompositionTime(1));
  auto click = std::dynamic_pointer_cast<MouseVisualization>(styles.mouse->addNewVisualization());
  // No object here takes the mouse style, so this call on the container is what ties it to the
  // document; its result is not needed.
  container->projectMouseVisualizationForVisualization(click);
  container->addChapterMark(container->createChapterMarkAtTime(CompositionTime(2)));
  // A movie clip with the wrapper of its file.
  auto movie = alloc<CompositionQTMovie>();
  movie->initWithMediaEntry(document->mediaManager()->entryForResourceWithFileSystemPath(
      test::writeSyntheticMovie(path(QStringLiteral("clip.mov")), 1200)));
  auto clip = alloc<CompositionMovieTrackObject>();
  clip->initWithCompositionObjectsContainer(container);
  clip->setMovie(movie);
  clip->setTrackIndex(0);
  timed(clip, 2, 4);
  // A sound clip.
  auto soundMovie = alloc<CompositionQTMovie>();
  soundMovie->initWithMediaEntry(document->mediaManager()->entryForResourceWithFileSystemPath(
      test::writeSoundMovie(path(QStringLiteral("sound.mov")), 44100, 1, 1.0)));
  auto sound = alloc<CompositionAudioTrackObject>();
  sound->initWithCompositionObjectsContainer(container);
  sound->setMovie(soundMovie);
  sound->setTrackIndex(0);
  timed(sound, 0, 1);
  // Triggered states of every kind.
  auto bare = alloc<CompositionBaseTriggeredState>();
  // This state and the mute phase below meet at 1.0 without overlapping, and both lie within their
  // owner's span of 0 to 2.
  bare->initWithStartTimeEndTime(0.2, 1.0);
  plain->addTriggeredState(bare);
  auto mute = alloc<CompositionAudioTrackMutePhase>();
  mute->initWithStartTimeEndTime(1.0, 1.8);
  plain->addTriggeredState(mute);
  auto zoom = alloc<CompositionEventTriggeredState>();
  zoom->initWithStartTimeEndTime(0, 1.5);
  clip->addTriggeredState(zoom);

  const QString target = qEnvironmentVariableIsSet("TAVOLUX_EVERY_KIND_PACKAGE")
                             ? qEnvironmentVariable("TAVOLUX_EVERY_KIND_PACKAGE")
                             : path(QStringLiteral("Every kind.tavolux"));
  // A path from the environment can still hold the package of an earlier run; the test stops here
  // if it cannot be removed.
  if (QFileInfo::exists(target)) {
    ASSERT_TRUE(removePath(target));
  }
  ASSERT_TRUE(save(document, target));

  // Every class of the library that a document may hold is in it; only bare bases are not.
  const QSet<QString> named = test::archiveClassNames(test::fileBytes(target + QStringLiteral("/composition")));
  const QSet<QString> basesOnly = {QStringLiteral("CompositionUndoObject"), QStringLiteral("BaseVisualization")};
  const QList<const ClassInfo*> archiveBases = compositionArchiveClasses();
  for (const ClassInfo* c : registerCoreClasses()) {
    // A class counts as archivable when it descends from at least one class in the list, the same
    // list that HostileArchiveTests hands to the decoder.
    const bool archivable = std::any_of(archiveBases.begin(), archiveBases.end(),
                                        [c](const ClassInfo* base) { return c->isSubclassOf(*base); });
    if (!archivable || !c->canInstantiate() || basesOnly.contains(c->name())) continue;
    // EXPECT carries on after a failure, so one run names all the missing classes.
    EXPECT_TRUE(named.contains(c->name())) << c->name().toStdString() << " is missing from the package";
  }
}

}  // namespace
}  // namespace tvx
