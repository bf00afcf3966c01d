// The document package: what is written (root dictionary, preview, media), reading it back,
// format versions, refused and damaged packages that leave the open document alone, failed
// saves, saves elsewhere that replace a package in one step, and saves that may not nest.

#include <QDir>
#include <QFileInfo>
#include <QCoreApplication>
#include <QImageReader>
#include <QProcess>
#include <QUrl>
#include <sys/stat.h>

#include "ArchiveTree.h"
#include "PackageFixtures.h"
#include "composition/CompositionArchiving.h"
#include "composition/CompositionChapterMark.h"
#include "composition/CompositionPackageFiles.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/Workspace.h"

namespace tvx::test {
namespace {

using DocumentPackageTest = PackageFixture;

QVariantMap rootOf(const QString& package) {
  QString error;
  const QVariant root = unarchiveObjectWithData(fileBytes(package + QStringLiteral("/composition")),
                                                compositionArchiveClasses(), &error);
  EXPECT_TRUE(root.isValid()) << error.toStdString();
  return root.toMap();
}

// Writes a package whose root dictionary is `root` (the objects of a fresh container by
// default), for the reader's checks.
void writePackage(const QString& folder, const QVariantMap& root) {
  QDir().mkpath(folder);
  writeBytes(folder + QStringLiteral("/composition"), archivedDataWithRootObject(QVariant(root)));
}

QVariantMap minimalRoot() {
  auto container = create<CompositionObjectsContainer>();
  return {{QStringLiteral("objects"), toVariant(container)}};
}

qulonglong inodeOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qulonglong(st.st_ino) : 0;
}

QStringList leftovers(const QString& folder) {
  QStringList found;
  QDir dir(folder);
  for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
    if (isPackageTemporaryName(name)) found.append(dir.filePath(name));
    if (QFileInfo(dir.filePath(name)).isDir()) found.append(leftovers(dir.filePath(name)));
  }
  return found;
}

TEST_F(DocumentPackageTest, RoundTripKeepsTheModel) {
  auto container = document->compositionObjectContainer();
  container->setCanvasSize(QSizeF(800, 600));
  auto moving = addRectangular(document, Rect(10, 20, 100, 50), 1, 9);
  moving->setAnimationEnabled(true);
  moving->setXPositionForTime(300, CompositionTime(5));
  moving->setRotationForTime(45, CompositionTime(8));
  auto image = addImage(document, writePicture(path("pic.png"), 30, 20), 2, 6);
  image->setROP(3);
  container->trackByNumber(4)->setDisabled(true);
  container->createChapterMarkAtTime(CompositionTime(3.5))->setName(QStringLiteral("Intro"));
  container->createChapterMarkAtTime(CompositionTime(7));
  document->setTimeScale(0.5);
  document->setDontAskAboutEnlargingAgain(true);
  document->setLastAddedShape(moving);
  const QString identifier = document->identifier();
  ASSERT_TRUE(save(document, path("doc")));
  EXPECT_FALSE(document->isDocumentEdited());
  EXPECT_EQ(document->filePath(), path("doc"));
  for (const char* name : {"composition", "preview.tiff", "media"}) EXPECT_TRUE(QFileInfo::exists(path("doc/") + name)) << name;

  auto read = open(path("doc"));
  ASSERT_TRUE(read);
  auto copy = read->compositionObjectContainer();
  EXPECT_EQ(copy->canvasSize(), QSizeF(800, 600));
  ASSERT_EQ(copy->objects().size(), 2);
  EXPECT_EQ(copy->tracks().size(), container->tracks().size());
  EXPECT_TRUE(copy->trackByNumber(4)->isDisabled());
  const auto marks = copy->chronologicallySortedChapterMarks();
  ASSERT_EQ(marks.size(), 2);
  EXPECT_EQ(marks.at(0)->name(), QStringLiteral("Intro"));
  EXPECT_DOUBLE_EQ(marks.at(0)->time().seconds(), 3.5);
  EXPECT_DOUBLE_EQ(marks.at(1)->time().seconds(), 7);
  for (const auto& mark : marks) EXPECT_EQ(mark->document(), read);
  auto movingCopy = std::dynamic_pointer_cast<CompositionRectangularObject>(copy->objects().at(0));
  ASSERT_TRUE(movingCopy);
  EXPECT_EQ(movingCopy->countOfStates(), moving->countOfStates());
  EXPECT_EQ(movingCopy->rectForTime(CompositionTime(5)), moving->rectForTime(CompositionTime(5)));
  EXPECT_FLOAT_EQ(movingCopy->rotationForTime(CompositionTime(8)), 45);
  EXPECT_EQ(movingCopy->uniqueID(), moving->uniqueID());
  EXPECT_EQ(movingCopy->objectsContainer(), copy);
  auto imageCopy = std::dynamic_pointer_cast<CompositionImageObject>(copy->objects().at(1));
  ASSERT_TRUE(imageCopy);
  EXPECT_EQ(imageCopy->rop(), 3u);
  EXPECT_TRUE(imageCopy->image().isValid());
  EXPECT_EQ(imageCopy->originalImageSize(), Size(30, 20));
  ASSERT_EQ(read->mediaManager()->mediaEntries().size(), 1);
  EXPECT_EQ(read->mediaManager()->mediaEntries().first(), imageCopy->mediaEntry());
  EXPECT_EQ(imageCopy->mediaEntry()->usageCounter(), 1u);
  EXPECT_DOUBLE_EQ(read->timeScale(), 0.5);
  EXPECT_TRUE(read->dontAskAboutEnlargingAgain());
  EXPECT_TRUE(read->hasIdentifier());
  EXPECT_EQ(read->identifier(), identifier);
  // The very object inside the container, not a second copy.
  EXPECT_EQ(read->lastAddedShape(), movingCopy);
  // Reading leaves nothing to undo and a clean document.
  EXPECT_FALSE(read->undoManager()->canUndo());
  EXPECT_FALSE(read->isDocumentEdited());
}

// What the desktop's file manager reads as the folder's icon.
QString customIconByGio(const QString& path) {
  QProcess gio;
  gio.start(QStringLiteral("gio"), {QStringLiteral("info"), QStringLiteral("-a"), QStringLiteral("metadata::custom-icon"), path});
  if (!gio.waitForFinished(20000)) return QStringLiteral("(gio did not answer)");
  const QString out = QString::fromUtf8(gio.readAllStandardOutput());
  const qsizetype at = out.indexOf(QStringLiteral("metadata::custom-icon: "));
  return at < 0 ? QString() : out.mid(at + 23).section(QLatin1Char('\n'), 0, 0).trimmed();
}

TEST_F(DocumentPackageTest, ThePreviewIsThePackageFoldersIconInTheFileManager) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "scripts/test gives the tests a session bus";
  addRectangular(document, Rect(10, 20, 100, 50));
  // A new folder (filled beside the destination, then put in place), then again in place.
  for (int save = 0; save < 2; ++save) {
    SCOPED_TRACE(save == 0 ? "a new package" : "saved in place");
    LogCapture log;  // a refusal of the metadata service is logged by the save
    ASSERT_TRUE(this->save(document, path("Iconic.tavolux")));
    EXPECT_EQ(customIconByGio(path("Iconic.tavolux")),
              QUrl::fromLocalFile(path("Iconic.tavolux/preview.tiff")).toString(QUrl::FullyEncoded))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(workspace::customIconOfFile(path("Iconic.tavolux")), customIconByGio(path("Iconic.tavolux")));
  }
}

// Runs in a child process whose session bus cannot be reached: no metadata service.
TEST_F(DocumentPackageTest, IconChildWithoutAMetadataServiceTheSaveStillSucceeds) {
  if (qgetenv("TAVOLUX_ICON_CHILD") != "1") GTEST_SKIP() << "runs in the child process without a bus";
  addRectangular(document, Rect(10, 20, 100, 50));
  LogCapture log;
  ASSERT_TRUE(save(document, path("NoIcon.tavolux")));
  EXPECT_TRUE(QFileInfo(path("NoIcon.tavolux/composition")).isFile());
  int lines = 0;
  for (const QString& line : log.lines()) lines += line.contains(QStringLiteral("metadata::custom-icon"));
  EXPECT_EQ(lines, 1) << log.lines().join('\n').toStdString();
}

TEST(DocumentPackageIcon, WithoutAMetadataServiceTheSaveSucceedsWithOneLogLine) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TAVOLUX_ICON_CHILD"), QStringLiteral("1"));
  // A bus that is not there (unset, GIO might start one of its own).
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/tavolux-no-bus"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=DocumentPackageTest.IconChildWithoutAMetadataServiceTheSaveStillSucceeds")});
  ASSERT_TRUE(child.waitForFinished(60000));
  const QByteArray out = child.readAll();
  EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("[  PASSED  ] 1 test.")) << out.toStdString();
}

// The timeline takes every object's track for granted: an object that a package brings without
// one of its composition goes on the first lane (one log line); the others keep theirs, also the
// shape the document remembers as the last one added (decoded first, before its track).
TEST_F(DocumentPackageTest, AnObjectWithoutATrackOfItsCompositionGoesOnTheFirstLane) {
  auto container = document->compositionObjectContainer();
  auto a = addRectangular(document, Rect(0, 0, 10, 10), 0, 10);
  auto b = addRectangular(document, Rect(0, 0, 10, 10), 20, 30);
  a->setName(QStringLiteral("A"));
  b->setName(QStringLiteral("B"));
  a->setContainerTrack(container->trackByNumber(2));
  b->setContainerTrack(container->trackByNumber(3));
  auto shape = document->addShapeOfShapeKind(1);
  ASSERT_TRUE(shape);
  shape->setName(QStringLiteral("S"));
  shape->setContainerTrack(container->trackByNumber(1));
  ASSERT_TRUE(save(document, path("whole")));
  {
    LogCapture log;
    auto read = open(path("whole"));
    ASSERT_TRUE(read);
    EXPECT_FALSE(log.contains(QStringLiteral("had no track"))) << log.lines().join('\n').toStdString();
    for (const auto& o : read->compositionObjectContainer()->objects())
      EXPECT_EQ(o->containerTrack()->trackNumber(), o->name() == "A" ? 2 : o->name() == "B" ? 3 : 1) << o->name().toStdString();
    read->close();
  }
  // The same package with A's track taken out of its archive.
  ArchiveTree tree(fileBytes(path("whole/composition")));
  tree.editAt(tree.indexWhere(QStringLiteral("CompositionRectangularObject"), QStringLiteral("name"), QStringLiteral("A")),
              [](QVariantMap& dict) { dict.remove(QStringLiteral("key_containerTrack")); });
  QDir().mkpath(path("orphan"));
  writeBytes(path("orphan/composition"), tree.data());
  LogCapture log;
  auto read = open(path("orphan"));
  ASSERT_TRUE(read);
  const auto decoded = read->compositionObjectContainer();
  QMap<QString, int> lanes;
  for (const auto& o : decoded->objects()) {
    ASSERT_TRUE(o->containerTrack()) << o->name().toStdString();
    EXPECT_TRUE(decoded->tracks().contains(o->containerTrack()));
    lanes.insert(o->name(), o->containerTrack()->trackNumber());
  }
  EXPECT_EQ(lanes, (QMap<QString, int>{{"A", 0}, {"B", 3}, {"S", 1}}));
  EXPECT_TRUE(log.contains(QStringLiteral("1 object(s) of the composition had no track of it")));
}

TEST_F(DocumentPackageTest, RootDictionary) {
  auto& window = windowOf(document);
  window.lines = {QVariantMap{{QStringLiteral("position"), 120.0}, {QStringLiteral("vertical"), true}}};
  window.pps = 75;
  window.renderMode = 0;
  window.viewStates = {{QStringLiteral("Shadow"), true}};
  ASSERT_TRUE(save(document, path("doc")));
  QVariantMap root = rootOf(path("doc"));
  EXPECT_EQ(root.value(kDocumentFormatVersionKey).toInt(), 2);
  EXPECT_TRUE(objectFromVariant<CompositionObjectsContainer>(root.value(QStringLiteral("objects"))));
  EXPECT_TRUE(objectFromVariant<DocumentMediaManager>(root.value(QStringLiteral("mediaManager"))));
  EXPECT_DOUBLE_EQ(root.value(QStringLiteral("timeScale")).toDouble(), 0.04);
  EXPECT_DOUBLE_EQ(root.value(QStringLiteral("pixelsPerSecond")).toDouble(), 75);
  EXPECT_EQ(root.value(QStringLiteral("renderMode")).toInt(), 0);
  EXPECT_EQ(root.value(QStringLiteral("helperLines")).toList(), window.lines);
  EXPECT_EQ(root.value(QStringLiteral("expandedCollapsedPropertyViewStates")).toMap(), window.viewStates);
  EXPECT_EQ(root.value(QStringLiteral("document_dontAskAboutEnlargingAgain")), QVariant(false));
  // No identifier was ever asked for, and no shape was added.
  EXPECT_FALSE(root.contains(QStringLiteral("key_documentIdentifier")));
  EXPECT_FALSE(root.contains(QStringLiteral("lastAddedShape")));
  const QString id = document->identifier();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(save(document, path("doc")));
    EXPECT_EQ(rootOf(path("doc")).value(QStringLiteral("key_documentIdentifier")).toString(), id);
  }

  // The view values go to the window controller of the read document.
  auto read = open(path("doc"));
  ASSERT_TRUE(read);
  auto& readWindow = windowOf(read);
  EXPECT_EQ(readWindow.lines, window.lines);
  EXPECT_DOUBLE_EQ(readWindow.pps, 75);
  EXPECT_EQ(readWindow.renderMode, 0);
  EXPECT_EQ(readWindow.viewStates, window.viewStates);
  EXPECT_FALSE(read->helperLinesToBePassedOn().has_value());
  EXPECT_FALSE(read->ppsToBePassedOn().has_value());
}

TEST_F(DocumentPackageTest, WronglyTypedViewValuesAreDroppedWithOneLogLine) {
  const struct {
    const char* key;
    QVariant value;
    const char* logged;
  } cases[] = {
      {"renderMode", QStringLiteral("3"), "rendering mode"},
      {"renderMode", qQNaN(), "rendering mode"},
      {"expandedCollapsedPropertyViewStates", QVariantList{QStringLiteral("a")}, "group states"},
      {"expandedCollapsedPropertyViewStates", QStringLiteral("collapsed"), "group states"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    QVariantMap root = minimalRoot();
    root.insert(QString::fromLatin1(c.key), c.value);
    writePackage(path("typed"), root);
    LogCapture capture;
    auto read = open(path("typed"));
    ASSERT_TRUE(read);
    auto& window = windowOf(read);
    EXPECT_EQ(window.renderMode, 1);
    EXPECT_TRUE(window.viewStates.isEmpty());
    int lines = 0;
    for (const QString& line : capture.lines()) lines += line.contains(QString::fromLatin1(c.logged));
    EXPECT_EQ(lines, 1);
  }
}

TEST_F(DocumentPackageTest, ViewValuesWithoutAWindowControllerAreKept) {
  windowOf(document).pps = 33;
  ASSERT_TRUE(save(document, path("doc")));
  auto read = create<CompositionDocument>();
  ASSERT_TRUE(read->readFromURL(path("doc")));
  ASSERT_TRUE(read->ppsToBePassedOn().has_value());
  EXPECT_DOUBLE_EQ(*read->ppsToBePassedOn(), 33);
  ASSERT_TRUE(read->saveToURL(path("again"), SaveOperation::SaveAs));
  EXPECT_DOUBLE_EQ(rootOf(path("again")).value(QStringLiteral("pixelsPerSecond")).toDouble(), 33);
}

TEST_F(DocumentPackageTest, FormatVersions) {
  struct Case {
    QVariant version;  // null: the key is left out
    bool opens;
  } cases[] = {{QVariant(), true}, {0, true}, {1, true}, {2, true}, {3, false}, {99, false}, {-1, true}};
  for (const Case& c : cases) {
    QVariantMap root = minimalRoot();
    if (c.version.isValid()) root.insert(kDocumentFormatVersionKey, c.version);
    writePackage(path("versioned"), root);
    auto before = document->compositionObjectContainer();
    DocumentError error;
    EXPECT_EQ(document->readFromURL(path("versioned"), &error), c.opens) << c.version.toInt();
    if (c.opens) continue;
    EXPECT_EQ(error.domain, QStringLiteral("TavoluxErrorDomain"));
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.localizedFailureReason, localizedString(QStringLiteral("DOCUMENTFORMAT_TOO_NEW_LOCALIZED_DESC")));
    EXPECT_NE(error.localizedFailureReason, QStringLiteral("DOCUMENTFORMAT_TOO_NEW_LOCALIZED_DESC"));
    EXPECT_EQ(document->compositionObjectContainer(), before);
  }
}

TEST_F(DocumentPackageTest, UnusablePackagesChangeNothing) {
  auto keep = addRectangular(document, Rect(0, 0, 10, 10));
  ASSERT_TRUE(save(document, path("doc")));
  auto container = document->compositionObjectContainer();
  auto manager = document->mediaManager();
  auto withCanvas = [](QSizeF size) {
    auto c = create<CompositionObjectsContainer>();
    c->setCanvasSize(size);
    return QVariantMap{{QStringLiteral("objects"), toVariant(c)}};
  };
  struct Case {
    const char* what;
    QVariantMap root;
  } cases[] = {
      {"no objects", QVariantMap{{QStringLiteral("timeScale"), 1.0}}},
      {"objects not a container", QVariantMap{{QStringLiteral("objects"), QStringLiteral("text")}}},
      {"empty canvas", withCanvas(QSizeF(0, 480))},
      {"negative canvas", withCanvas(QSizeF(-5, 480))},
      {"endless canvas", withCanvas(QSizeF(qInf(), 480))},
      {"not a number canvas", withCanvas(QSizeF(640, qQNaN()))},
      {"huge canvas", withCanvas(QSizeF(20000, 480))},
      {"version not a number", [] {
         QVariantMap r = minimalRoot();
         r.insert(kDocumentFormatVersionKey, QStringLiteral("2"));
         return r;
       }()},
      {"time step not a number", [] {
         QVariantMap r = minimalRoot();
         r.insert(QStringLiteral("timeScale"), qQNaN());
         return r;
       }()},
      {"media manager of another class", [] {
         QVariantMap r = minimalRoot();
         r.insert(QStringLiteral("mediaManager"), toVariant(create<CompositionObjectsContainer>()));
         return r;
       }()},
  };
  for (const Case& c : cases) {
    writePackage(path("bad"), c.root);
    DocumentError error;
    EXPECT_FALSE(document->readFromURL(path("bad"), &error)) << c.what;
    EXPECT_EQ(error.domain, kTavoluxErrorDomain) << c.what;
    EXPECT_EQ(error.code, kDocumentUnreadableError) << c.what;
    EXPECT_EQ(document->compositionObjectContainer(), container) << c.what;
    EXPECT_EQ(document->mediaManager(), manager) << c.what;
    EXPECT_EQ(document->filePath(), path("doc")) << c.what;
    EXPECT_EQ(container->objects().size(), 1) << c.what;
  }
  // The largest canvas allowed still opens.
  writePackage(path("big"), withCanvas(QSizeF(16384, 16384)));
  EXPECT_TRUE(create<CompositionDocument>()->readFromURL(path("big")));
}

TEST_F(DocumentPackageTest, DamagedOrMissingArchives) {
  auto container = document->compositionObjectContainer();
  struct Case {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"empty", QByteArray()},
      {"garbage", QByteArray("bplist00 this is not an archive")},
      {"plain value root", archivedDataWithRootObject(QVariant(42))},
      {"truncated", archivedDataWithRootObject(QVariant(minimalRoot())).left(60)},
  };
  for (const Case& c : cases) {
    QDir().mkpath(path("bad"));
    writeBytes(path("bad/composition"), c.bytes);
    DocumentError error;
    EXPECT_FALSE(document->readFromURL(path("bad"), &error)) << c.what;
    EXPECT_EQ(error.code, kDocumentUnreadableError) << c.what;
    EXPECT_EQ(document->compositionObjectContainer(), container) << c.what;
  }
  // Nothing at the path, a folder without an archive, a file that is no package: each is said
  // as it is, not as a damaged document.
  QDir().mkpath(path("folder-only"));
  writeBytes(path("movie.mov"), QByteArray("not a package"));
  const struct {
    const char* what;
    QString path;
    QString reason;
  } named[] = {
      {"nothing there", path("nothing-here"), QStringLiteral("“%1” does not exist.").arg(path("nothing-here"))},
      {"a folder without an archive", path("folder-only"),
       QStringLiteral("“%1” is not a composition: a composition is a folder with a “composition” archive inside.")
           .arg(path("folder-only"))},
      {"a file", path("movie.mov"),
       QStringLiteral("“%1” is not a composition: a composition is a folder with a “composition” archive inside.")
           .arg(path("movie.mov"))},
  };
  for (const auto& c : named) {
    DocumentError error;
    EXPECT_FALSE(document->readFromURL(c.path, &error)) << c.what;
    EXPECT_EQ(error.code, kDocumentUnreadableError) << c.what;
    EXPECT_EQ(error.localizedDescription, QStringLiteral("The document could not be opened.")) << c.what;
    EXPECT_EQ(error.localizedFailureReason, c.reason) << c.what;
    EXPECT_EQ(document->compositionObjectContainer(), container) << c.what;
  }
}

// A class of no composition: archives holding it must not open.
class ForeignThing : public Object {
  TVX_OBJECT(ForeignThing, Object)
 public:
  void encodeWithCoder(KeyedArchiver& coder) const override { Object::encodeWithCoder(coder); }
};
TVX_DEFINE_CLASS(ForeignThing) {}

TEST_F(DocumentPackageTest, OnlyTheModelsClassesAreMade) {
  QVariantMap root = minimalRoot();
  root.insert(QStringLiteral("helperLines"), QVariantList{toVariant(create<ForeignThing>())});
  writePackage(path("foreign"), root);
  DocumentError error;
  EXPECT_FALSE(document->readFromURL(path("foreign"), &error));
  EXPECT_EQ(error.code, kDocumentUnreadableError);
  EXPECT_TRUE(error.localizedFailureReason.contains(QStringLiteral("ForeignThing"))) << error.localizedFailureReason.toStdString();
}

TEST_F(DocumentPackageTest, OpensTheFolderOrItsArchiveFile) {
  addRectangular(document, Rect(0, 0, 5, 5));
  ASSERT_TRUE(save(document, path("doc")));
  DocumentError error;
  auto byFolder = controller->openDocumentWithContentsOfURL(path("doc"), &error);
  ASSERT_TRUE(byFolder) << error.localizedFailureReason.toStdString();
  EXPECT_EQ(byFolder->filePath(), path("doc"));
  // The same package again answers the open document, also through its archive file.
  EXPECT_EQ(controller->openDocumentWithContentsOfURL(path("doc/composition")), byFolder);
  controller->closeDocument(byFolder);
  auto byFile = controller->openDocumentWithContentsOfURL(path("doc/composition"));
  ASSERT_TRUE(byFile);
  EXPECT_EQ(byFile->filePath(), path("doc"));
  EXPECT_EQ(byFile->compositionObjectContainer()->objects().size(), 1);
  EXPECT_EQ(packageFolderForPath(path("doc/composition")), path("doc"));
  EXPECT_EQ(packageFolderForPath(path("doc") + QStringLiteral("/")), path("doc"));
  EXPECT_FALSE(controller->openDocumentWithContentsOfURL(path("missing")));
}

TEST_F(DocumentPackageTest, SavingTwiceCopiesEachMediaFileOnce) {
  addImage(document, writePicture(path("pic.png"), 4, 4));
  ASSERT_TRUE(save(document, path("doc")));
  const QString media = document->mediaManager()->mediaEntries().first()->dataPath();
  const qulonglong inode = inodeOf(media);
  ASSERT_NE(inode, 0u);
  const int copies = int(windowOf(document).events.count(QStringLiteral("showMedia")));
  EXPECT_EQ(copies, 1);
  ASSERT_TRUE(save(document, path("doc")));
  EXPECT_EQ(inodeOf(media), inode);
  EXPECT_EQ(windowOf(document).events.count(QStringLiteral("showMedia")), 1);
  EXPECT_TRUE(leftovers(path("doc")).isEmpty());
}

TEST_F(DocumentPackageTest, PreviewPicture) {
  auto container = document->compositionObjectContainer();
  container->setCanvasSize(QSizeF(200, 100));
  auto image = addImage(document, writePicture(path("green.png"), 40, 40, QColor(0, 255, 0)));
  image->setRectForTime(Rect(10, 10, 40, 40), CompositionTime(0));
  ASSERT_TRUE(save(document, path("doc")));
  QImageReader reader(path("doc/preview.tiff"));
  EXPECT_EQ(reader.format(), QByteArray("tiff"));
  const QImage preview = reader.read();
  ASSERT_FALSE(preview.isNull());
  EXPECT_EQ(preview.size(), QSize(200, 100));
  const QColor inside = preview.pixelColor(30, 100 - 1 - 30), outside = preview.pixelColor(150, 50);
  EXPECT_EQ(inside, QColor(0, 255, 0));
  EXPECT_EQ(outside.alpha(), 255);  // the background
  EXPECT_NEAR(outside.red(), outside.blue(), 2);
  EXPECT_FALSE(container->isInExport());
}

TEST_F(DocumentPackageTest, FailedSaveKeepsTheDocumentEditedAndThePackage) {
  addRectangular(document, Rect(0, 0, 5, 5));
  ASSERT_TRUE(save(document, path("doc")));
  const QByteArray archive = fileBytes(path("doc/composition"));
  auto image = addImage(document, writePicture(path("pic.png"), 4, 4));
  ASSERT_TRUE(waitForMediaCopies());
  ASSERT_TRUE(document->isDocumentEdited());
  // The media folder is a file now: the save cannot put media there.
  const QString copied = image->mediaEntry()->dataPath();
  ASSERT_TRUE(removePath(path("doc/media")));
  writeBytes(path("doc/media"), "in the way");
  DocumentError error;
  EXPECT_FALSE(save(document, path("doc"), SaveOperation::Save, &error));
  EXPECT_EQ(error.domain, kTavoluxErrorDomain);
  EXPECT_EQ(error.code, kDocumentSaveFailedError);
  EXPECT_TRUE(document->isDocumentEdited());
  EXPECT_EQ(fileBytes(path("doc/composition")), archive);
  Q_UNUSED(copied);

  // A copy that fails (a folder stands under the media file's name) fails the save as well.
  ASSERT_TRUE(QFile::remove(path("doc/media")));
  QDir().mkpath(path("doc/media/") + image->mediaEntry()->relativePathFromDocumentRoot());
  EXPECT_FALSE(save(document, path("doc")));
  EXPECT_TRUE(document->isDocumentEdited());
  EXPECT_EQ(fileBytes(path("doc/composition")), archive);
  EXPECT_TRUE(leftovers(path("doc")).isEmpty());
}

TEST_F(DocumentPackageTest, FailedSaveAsLeavesNothingBehind) {
  addImage(document, writePicture(path("pic.png"), 4, 4));
  ASSERT_TRUE(save(document, path("doc")));
  // The picture is gone from both places: Save As has nothing to copy it from, skips it, and
  // still writes; a failure is made by a file where the destination's parent should be.
  writeBytes(path("blocker"), "x");
  DocumentError error;
  EXPECT_FALSE(save(document, path("blocker/doc2"), SaveOperation::SaveAs, &error));
  EXPECT_EQ(error.code, kDocumentSaveFailedError);
  EXPECT_EQ(document->filePath(), path("doc"));
  EXPECT_TRUE(leftovers(dir.path()).isEmpty()) << leftovers(dir.path()).join(QLatin1Char(' ')).toStdString();
}

TEST_F(DocumentPackageTest, SaveAsReplacesAnExistingPackageInOneStep) {
  auto other = newDocument();
  addRectangular(other, Rect(0, 0, 1, 1));
  addRectangular(other, Rect(0, 0, 2, 2));
  ASSERT_TRUE(save(other, path("target")));
  writeBytes(path("target/stray.txt"), "old");
  addImage(document, writePicture(path("pic.png"), 4, 4));
  ASSERT_TRUE(save(document, path("target"), SaveOperation::SaveAs));
  EXPECT_FALSE(QFileInfo::exists(path("target/stray.txt")));  // the old package is gone as a whole
  auto read = open(path("target"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->compositionObjectContainer()->objects().size(), 1);
  EXPECT_TRUE(leftovers(dir.path()).isEmpty());
  // Save To writes a copy and leaves the document where it is, still edited.
  addRectangular(document, Rect(0, 0, 3, 3));
  ASSERT_TRUE(save(document, path("copy"), SaveOperation::SaveTo));
  EXPECT_EQ(document->filePath(), path("target"));
  EXPECT_TRUE(document->isDocumentEdited());
  EXPECT_TRUE(QFileInfo::exists(path("copy/media/") + document->mediaManager()->mediaEntries().first()->relativePathFromDocumentRoot()));
}

TEST_F(DocumentPackageTest, LeftoversOfInterruptedSavesAreRemoved) {
  ASSERT_TRUE(save(document, path("doc")));
  writeBytes(path("doc/.tvx-composition-abc"), "partial");
  writeBytes(path("doc/media/.tvx-X.png-def"), "partial");
  QDir().mkpath(path(".tvx-other-123"));  // another destination's: not ours to remove
  QDir().mkpath(path(".tvx-copy-456"));
  ASSERT_TRUE(save(document, path("doc")));
  EXPECT_FALSE(QFileInfo::exists(path("doc/.tvx-composition-abc")));
  EXPECT_FALSE(QFileInfo::exists(path("doc/media/.tvx-X.png-def")));
  ASSERT_TRUE(save(document, path("copy"), SaveOperation::SaveTo));
  EXPECT_FALSE(QFileInfo::exists(path(".tvx-copy-456")));
  EXPECT_TRUE(QFileInfo::exists(path(".tvx-other-123")));
}

TEST_F(DocumentPackageTest, SavesDoNotNest) {
  addImage(document, writePicture(path("pic.png"), 4, 4));
  // The save lets the indicator draw before copying media; a save asked for meanwhile is refused.
  bool nestedResult = true;
  DocumentError nestedError;
  clock.schedule(0.1, [&] { nestedResult = document->saveToURL(path("nested"), SaveOperation::SaveAs, &nestedError); });
  ASSERT_TRUE(save(document, path("doc")));
  EXPECT_FALSE(nestedResult);
  EXPECT_EQ(nestedError.code, kDocumentSaveInProgressError);
  EXPECT_FALSE(QFileInfo::exists(path("nested")));
  EXPECT_FALSE(document->isSaving());
}

TEST_F(DocumentPackageTest, UndoneDeletionOfAnImageKeepsItsMedia) {
  auto image = addImage(document, writePicture(path("pic.png"), 4, 4));
  drainEvents();
  auto container = document->compositionObjectContainer();
  container->removeObject(image.get());
  drainEvents();
  EXPECT_TRUE(document->mediaManager()->mediaEntries().isEmpty());
  document->undoManager()->undo();
  drainEvents();
  ASSERT_TRUE(container->objects().contains(image));
  EXPECT_EQ(document->mediaManager()->mediaEntries().size(), 1);
  ASSERT_TRUE(save(document, path("doc")));
  EXPECT_TRUE(QFileInfo(image->mediaEntry()->dataPath()).isFile());
  EXPECT_TRUE(image->mediaEntry()->dataPath().startsWith(path("doc")));
}

}  // namespace
}  // namespace tvx::test
