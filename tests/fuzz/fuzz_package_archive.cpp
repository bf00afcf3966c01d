// Fuzz target: opening a document package's "composition" archive (the bytes as the file's
// content). Reading must answer an error or a document, never crash; a document that opens
// archives again, and that archive opens too.
//
// Leak detection stays on: every link of a decoded graph that points back up (to an owner, a
// container, a triggered state's object, between a transition and its clips) is weak, and
// decoding refuses an object that would own itself, so an opened or refused archive leaves
// nothing behind.
//
// With TAVOLUX_FUZZ_WRITE_SEEDS=<folder> set, the target writes its seed archives there first
// (the checked-in corpus was made so): packages of an empty composition, of objects with key
// frames on several tracks, of image objects with media entries, of chapter marks, and of
// clips with a transition and a dependent.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "composition/CompositionArchiving.h"
#include "composition/CompositionChapterMark.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionDocumentController.h"
#include "composition/CompositionImageObject.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "composition/CompositionRectangularObject.h"
#include "composition/CompositionTransition.h"
#include "composition/CompositionTriggeredStates.h"
#include "composition/DocumentMediaManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"

namespace tvx {
namespace {

// A package folder that does not exist: media are looked for there and never found.
const QString kNowhere = QStringLiteral("/nonexistent/fuzz-package");

QByteArray packageArchiveOf(const Ref<CompositionDocument>& document, const QString& folder) {
  const QString package = folder + QStringLiteral("/seed");
  if (!document->saveToURL(package, SaveOperation::Save)) return {};
  QFile f(package + QStringLiteral("/composition"));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeSeeds(const QString& folder) {
  FakeClock clock;
  ScopedClock useClock(clock);
  QTemporaryDir work;
  QDir().mkpath(folder);
  auto write = [&](const char* name, const QByteArray& data) {
    QFile f(QDir(folder).filePath(QString::fromLatin1(name)));
    if (!data.isEmpty() && f.open(QIODevice::WriteOnly)) f.write(data);
  };
  write("empty", packageArchiveOf(create<CompositionDocument>(), work.path() + QStringLiteral("/a")));

  auto animated = create<CompositionDocument>();
  auto container = animated->compositionObjectContainer();
  for (int i = 0; i < 3; ++i) {
    auto o = alloc<CompositionRectangularObject>();
    o->initWithCompositionObjectsContainer(container);
    o->setStartTimeEndTime(CompositionTime(i), CompositionTime(i + 5));
    o->setRectForTime(Rect(10.0f * i, 5, 80, 40), CompositionTime(i));
    o->setAnimationEnabled(true);
    o->setXPositionForTime(100, CompositionTime(i + 2));
    o->setDrawsShadowForTime(true, CompositionTime(i + 3));
    container->addObject(o);
  }
  container->trackByNumber(3)->setDisabled(true);
  container->createChapterMarkAtTime(CompositionTime(1.5))->setName(QStringLiteral("One"));
  animated->setLastAddedShape(container->objects().first());
  animated->identifier();
  write("animated", packageArchiveOf(animated, work.path() + QStringLiteral("/b")));

  auto pictures = create<CompositionDocument>();
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::red);
  const QString file = work.path() + QStringLiteral("/p.png");
  picture.save(file);
  for (int i = 0; i < 2; ++i) {
    auto image = alloc<CompositionImageObject>();
    image->initWithCompositionObjectsContainer(pictures->compositionObjectContainer());
    image->setStartTimeEndTime(CompositionTime(0), CompositionTime(4));
    image->setImageFromMediaEntry(pictures->mediaManager()->entryForResourceWithFileSystemPath(file));
    pictures->compositionObjectContainer()->addObject(image);
  }
  write("pictures", packageArchiveOf(pictures, work.path() + QStringLiteral("/c")));

  auto linked = create<CompositionDocument>();
  auto clips = linked->compositionObjectContainer();
  QList<Ref<CompositionRectangularObject>> made;
  for (int i = 0; i < 3; ++i) {
    auto o = alloc<CompositionRectangularObject>();
    o->initWithCompositionObjectsContainer(clips);
    o->setStartTimeEndTime(CompositionTime(i * 4), CompositionTime(i * 4 + 6));
    clips->addObject(o);
    made.append(o);
  }
  made[1]->setContainerTrack(made[0]->containerTrack());
  auto transition = alloc<CompositionTransition>();
  transition->initWithStartObjectAndEndObject(made[0], made[1], clips);
  clips->addObjectAndAssignFreeTrackID(transition, false);
  transition->setContainerTrack(made[0]->containerTrack());
  transition->setupTimes();
  transition->setTransitionType(CompositionTransition::kRipple);
  made[0]->addDependentTrack(made[2]);
  auto state = alloc<CompositionBaseTriggeredState>();
  state->initWithStartTimeEndTime(1, 2);
  made[0]->addTriggeredState(state);
  write("linked", packageArchiveOf(linked, work.path() + QStringLiteral("/d")));
}

}  // namespace
}  // namespace tvx

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(*argc, *argv);
  tvx::CompositionDocumentController::setSharedDocumentController(tvx::create<tvx::CompositionDocumentController>());
  const QString seeds = qEnvironmentVariable("TAVOLUX_FUZZ_WRITE_SEEDS");
  if (!seeds.isEmpty()) tvx::writeSeeds(seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tvx;
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  LogCapture quiet;  // the reader logs each refusal
  auto document = create<CompositionDocument>();
  DocumentError error;
  if (!document->readFromArchiveData(bytes, kNowhere, &error)) {
    // A refusal always says why.
    if (error.domain != kTavoluxErrorDomain || error.code == 0 || error.localizedFailureReason.isEmpty()) abort();
    return 0;
  }
  // What opened archives again, and that archive opens.
  QString archiveError;
  const QByteArray again = archivedDataWithRootObject(document->compositionObjectContainer(), &archiveError);
  if (again.isEmpty()) {
    // Known gap: the unarchiver takes strings with NUL characters, which the archiver refuses to
    // write; such a document opens, and saving it fails with that error (the package on disk
    // stays as it was).
    if (archiveError.contains(QLatin1String("NUL character"))) return 0;
    fprintf(stderr, "an opened composition does not archive: %s\n", qPrintable(archiveError));
    abort();
  }
  QString decodeError;
  if (!unarchiveObjectWithData(again, compositionArchiveClasses(), &decodeError).isValid()) {
    fprintf(stderr, "the archive of an opened composition does not decode: %s\n", qPrintable(decodeError));
    abort();
  }
  return 0;
}
