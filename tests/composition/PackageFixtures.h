#pragma once
// Fixtures of the package, media and document controller tests: a window controller that also
// keeps the package's view values and records the progress displays, picture files on disk, a
// document on a fake clock in a temporary folder, and a wait for the media copies' threads.

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "CompositionFixtures.h"
#include "composition/CompositionDocumentController.h"
#include "composition/CompositionDocumentPackage.h"
#include "composition/CompositionImageObject.h"
#include "composition/CompositionMediaEntry.h"
#include "composition/CompositionRectangularObject.h"
#include "composition/DocumentMediaManager.h"

namespace tvx::test {

class ViewStateWindowController : public FakeWindowController, public CompositionDocumentViewState {
 public:
  QVariantList helperLines() const override { return lines; }
  void setHelperLines(const QVariantList& l) override {
    lines = l;
    ++helperLinesSet;
  }
  double pixelsPerSecond() const override { return pps; }
  void setPixelsPerSecond(double p) override { pps = p; }
  int previewRenderMode() const override { return renderMode; }
  void setPreviewRenderModeToPassOn(int mode) override { renderMode = mode; }
  QVariantMap expandedCollapsedPropertyViewStates() const override { return viewStates; }
  void setExpandedCollapsedPropertyViewStatesToPassOn(const QVariantMap& s) override { viewStates = s; }
  void showCopyMediaProgress() override { events.append(QStringLiteral("showMedia")); }
  void hideCopyMediaProgress() override { events.append(QStringLiteral("hideMedia")); }
  void showCopyProgressSheet() override { events.append(QStringLiteral("showSheet")); }
  void setCopyProgress(double f) override { progress.append(f); }
  void hideCopyProgressSheet() override { events.append(QStringLiteral("hideSheet")); }

  QVariantList lines;
  int helperLinesSet = 0;
  double pps = 40;
  int renderMode = 1;
  QVariantMap viewStates;
  QStringList events;
  QList<double> progress;
};

// Runs the event loop until every media copy's thread has ended and its result arrived.
inline bool waitForMediaCopies(int timeoutMs = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (CompositionMediaEntry::runningCopies() > 0) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  QCoreApplication::processEvents();
  return true;
}

// Writes a picture file of one colour (format by the file's extension).
inline QString writePicture(const QString& path, int width, int height, QColor color = QColor(200, 40, 40)) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  EXPECT_TRUE(image.save(path)) << path.toStdString();
  return path;
}

inline QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeBytes(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(data);
}

class PackageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    drainEvents();
    ASSERT_TRUE(dir.isValid());
    controller = create<CompositionDocumentController>();
    CompositionDocumentController::setSharedDocumentController(controller);
    compositionServices().makeWindowController = [this](CompositionDocument&) {
      auto w = std::make_shared<ViewStateWindowController>();
      windows.append(w);
      return w;
    };
    document = newDocument();
  }
  void TearDown() override {
    EXPECT_TRUE(waitForMediaCopies());
    NotificationCenter::defaultCenter().removeObserver(this);
    CompositionDocumentController::setSharedDocumentController(nullptr);
    compositionServices() = CompositionServices();
    drainEvents();
  }
  Ref<CompositionDocument> newDocument() {
    auto d = create<CompositionDocument>();
    d->makeWindowControllers();
    return d;
  }
  ViewStateWindowController& windowOf(const Ref<CompositionDocument>& d) {
    return *std::dynamic_pointer_cast<ViewStateWindowController>(d->compositionMainWindowController());
  }
  QString path(const QString& name) const { return dir.filePath(name); }
  // An image object of the picture at `file`, on the canvas at (x, y) from start to end.
  Ref<CompositionImageObject> addImage(const Ref<CompositionDocument>& d, const QString& file, double start = 0,
                                       double end = 10) {
    auto container = d->compositionObjectContainer();
    auto image = alloc<CompositionImageObject>();
    image->initWithCompositionObjectsContainer(container);
    image->setStartTimeEndTime(CompositionTime(start), CompositionTime(end));
    image->setImageFromMediaEntry(d->mediaManager()->entryForResourceWithFileSystemPath(file));
    container->addObject(image);
    return image;
  }
  Ref<CompositionRectangularObject> addRectangular(const Ref<CompositionDocument>& d, const Rect& rect,
                                                   double start = 0, double end = 10) {
    auto container = d->compositionObjectContainer();
    auto o = alloc<CompositionRectangularObject>();
    o->initWithCompositionObjectsContainer(container);
    o->setStartTimeEndTime(CompositionTime(start), CompositionTime(end));
    o->setRectForTime(rect, CompositionTime(start));
    container->addObject(o);
    return o;
  }
  bool save(const Ref<CompositionDocument>& d, const QString& to, SaveOperation op = SaveOperation::Save,
            DocumentError* error = nullptr) {
    // A save is a new pass of the event loop: the edits before it closed their undo group.
    drainEvents();
    DocumentError local;
    const bool ok = d->saveToURL(to, op, error ? error : &local);
    drainEvents();
    return ok;
  }
  Ref<CompositionDocument> open(const QString& from, DocumentError* error = nullptr) {
    auto d = create<CompositionDocument>();
    DocumentError local;
    if (!d->readFromURL(from, error ? error : &local)) return nullptr;
    d->makeWindowControllers();
    return d;
  }

  FakeClock clock;
  ScopedClock useClock{clock};
  QTemporaryDir dir;
  Ref<CompositionDocumentController> controller;
  QList<std::shared_ptr<ViewStateWindowController>> windows;
  Ref<CompositionDocument> document;
};

}  // namespace tvx::test
