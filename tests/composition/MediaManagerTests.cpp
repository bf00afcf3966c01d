// Media entries and the media manager: one entry per path, usage counts, unique names, where
// objects find their files before and after saving, the asynchronous copy into a package, and
// entries read from packages (names checked, archived source paths never copied).

#include <QDir>
#include <QFileInfo>

#include "PackageFixtures.h"
#include "composition/CompositionArchiving.h"
#include "composition/CompositionPackageFiles.h"
#include "platform/foundation/KeyedArchiver.h"

namespace tvx::test {
namespace {

using MediaManagerTest = PackageFixture;

QStringList temporariesIn(const QString& folder) {
  return QDir(folder).entryList({kPackageTemporaryPrefix + QLatin1Char('*')}, QDir::Files | QDir::Dirs | QDir::Hidden);
}

TEST_F(MediaManagerTest, OneEntryPerPathCountingItsUsers) {
  auto manager = document->mediaManager();
  const QString file = writePicture(path("a.png"), 4, 4);
  auto first = manager->entryForResourceWithFileSystemPath(file);
  auto second = manager->entryForResourceWithFileSystemPath(file);
  EXPECT_EQ(first, second);
  EXPECT_EQ(manager->mediaEntries().size(), 1);
  first->addToUsageCounter(1);
  second->addToUsageCounter(1);
  EXPECT_EQ(first->usageCounter(), 2u);
  EXPECT_EQ(first->addToUsageCounter(-5), 0u);  // clamped at 0
  EXPECT_EQ(manager->entryForResourceWithRelativeFilePath(first->relativePathFromDocumentRoot()), first);
  EXPECT_EQ(manager->entryForResourceWithRelativeFilePath(QStringLiteral("nope.png")), nullptr);
}

TEST_F(MediaManagerTest, UniqueNamesKeepTheExtension) {
  auto manager = document->mediaManager();
  auto movie = manager->entryForResourceWithFileSystemPath(path("clip.mov"));
  auto other = manager->entryForResourceWithFileSystemPath(path("other.mov"));
  auto bare = manager->entryForResourceWithFileSystemPath(path("noextension"));
  EXPECT_TRUE(movie->relativePathFromDocumentRoot().endsWith(QLatin1String(".mov")));
  EXPECT_NE(movie->relativePathFromDocumentRoot(), other->relativePathFromDocumentRoot());
  EXPECT_FALSE(bare->relativePathFromDocumentRoot().contains(QLatin1Char('.')));
  for (const auto& e : manager->mediaEntries())
    EXPECT_TRUE(CompositionMediaEntry::isUsableMediaFileName(e->relativePathFromDocumentRoot()));
}

TEST_F(MediaManagerTest, UniqueNamesStayWithinAFileNameWithLongExtensions) {
  struct Case {
    const char* what;
    QString extension;
    qsizetype keptCharacters;  // of the extension; -1: all of it
  };
  const QString uuid = QStringLiteral("01234567-89AB-CDEF-0123-456789ABCDEF");  // 36 bytes, as made
  const qsizetype room = 255 - uuid.size() - 1;
  const QString pair = QString::fromUcs4(U"\U0001F3AC");  // four bytes in UTF-8, two UTF-16 units
  const QList<Case> cases = {
      {"short", QStringLiteral("mov"), -1},
      {"exactly fits", QString(room, QLatin1Char('x')), -1},
      {"one byte too long", QString(room + 1, QLatin1Char('x')), room},
      {"two-byte characters", QString(120, QChar(0xE9)), room / 2},
      {"four-byte characters stay whole", pair.repeated(60), 2 * (room / 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString name = CompositionMediaEntry::uniqueFileNameForPath(QStringLiteral("/media/a.") + c.extension);
    EXPECT_LE(name.toUtf8().size(), 255);
    EXPECT_TRUE(CompositionMediaEntry::isUsableMediaFileName(name));
    EXPECT_EQ(name.indexOf(QLatin1Char('.')), uuid.size());
    const QString kept = name.mid(uuid.size() + 1);
    EXPECT_EQ(kept, c.keptCharacters < 0 ? c.extension : c.extension.left(c.keptCharacters));
  }

  // A picture whose legal name carries an extension of 240 bytes is saved into the package and
  // read back from it.
  const QString longName = QStringLiteral("p.") + QString(240, QLatin1Char('e'));
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  ASSERT_TRUE(picture.save(path(longName), "PNG"));
  auto image = addImage(document, path(longName));
  ASSERT_TRUE(save(document, path("doc")));
  ASSERT_TRUE(waitForMediaCopies());
  const QString stored = image->mediaEntry()->relativePathFromDocumentRoot();
  EXPECT_LE(stored.toUtf8().size(), 255);
  EXPECT_TRUE(QFileInfo(image->mediaEntry()->dataPath()).isFile());
  auto reopened = open(path("doc"));
  ASSERT_TRUE(reopened);
  EXPECT_TRUE(reopened->mediaManager()->entryForResourceWithRelativeFilePath(stored));

  // A package whose own name is near the limit is written through a temporary name that fits.
  const QString longPackage = path("doc-") + QString(245, QLatin1Char('d'));
  ASSERT_TRUE(save(reopened, longPackage, SaveOperation::SaveAs));
  EXPECT_TRUE(open(longPackage));
  EXPECT_TRUE(temporariesIn(QFileInfo(longPackage).absolutePath()).isEmpty());
}

TEST_F(MediaManagerTest, RemovalsDropTheEntryAtZero) {
  auto manager = document->mediaManager();
  auto entry = manager->entryForResourceWithFileSystemPath(path("a.png"));
  entry->addToUsageCounter(2);
  manager->removedMediaEntry(entry);
  EXPECT_EQ(entry->usageCounter(), 1u);
  EXPECT_TRUE(manager->mediaEntries().contains(entry));
  manager->removedMediaEntry(entry);
  EXPECT_FALSE(manager->mediaEntries().contains(entry));
  manager->removedMediaEntry(entry);
  EXPECT_EQ(entry->usageCounter(), 0u);
  // An undone deletion brings the user and the entry back.
  manager->restoredMediaEntry(entry);
  EXPECT_TRUE(manager->mediaEntries().contains(entry));
  EXPECT_EQ(entry->usageCounter(), 1u);
}

TEST_F(MediaManagerTest, CleanupDropsUnusedEntriesButKeepsTheirFiles) {
  const QString used = writePicture(path("used.png"), 4, 4), unused = writePicture(path("unused.png"), 4, 4);
  addImage(document, used);
  auto idle = document->mediaManager()->entryForResourceWithFileSystemPath(unused);
  ASSERT_TRUE(save(document, path("doc")));
  // The unused entry was dropped before the package was written; its name was never copied.
  EXPECT_FALSE(document->mediaManager()->mediaEntries().contains(idle));
  EXPECT_EQ(document->mediaManager()->mediaEntries().size(), 1);
  // Dropping a copied entry later leaves its file in the package.
  auto image = addImage(document, unused);
  ASSERT_TRUE(waitForMediaCopies());
  const QString copied = image->mediaEntry()->dataPath();
  ASSERT_TRUE(QFileInfo(copied).isFile());
  document->compositionObjectContainer()->removeObject(image.get());
  document->mediaManager()->cleanupUnusedMedia();
  EXPECT_TRUE(QFileInfo(copied).isFile());
}

TEST_F(MediaManagerTest, DataPathMovesIntoThePackageAtTheFirstSave) {
  const QString file = writePicture(path("pic.png"), 8, 6);
  auto image = addImage(document, file);
  auto entry = image->mediaEntry();
  EXPECT_EQ(entry->dataPath(), file);
  EXPECT_FALSE(entry->canCopyToDocument());
  EXPECT_EQ(CompositionMediaEntry::runningCopies(), 0);  // an untitled document copies nothing yet
  ASSERT_TRUE(save(document, path("doc")));
  EXPECT_TRUE(entry->hasBeenCopiedToDocument());
  EXPECT_EQ(entry->dataPath(), path("doc") + QStringLiteral("/media/") + entry->relativePathFromDocumentRoot());
  EXPECT_EQ(fileBytes(entry->dataPath()), fileBytes(file));
  EXPECT_TRUE(temporariesIn(path("doc/media")).isEmpty());
}

TEST_F(MediaManagerTest, AsynchronousCopyIntoASavedDocument) {
  ASSERT_TRUE(save(document, path("doc")));
  auto& window = windowOf(document);
  // Large enough for several blocks.
  QByteArray big(24 * 1024 * 1024, '\0');
  for (qsizetype i = 0; i < big.size(); i += 4096) big[i] = char(i / 4096);
  writeBytes(path("big.mov"), big);
  auto entry = document->mediaManager()->entryForResourceWithFileSystemPath(path("big.mov"));
  // The copy runs: the sheet shows, the file is written under a temporary name first.
  EXPECT_TRUE(document->isShowingCopyProgressSheet());
  EXPECT_EQ(window.events, QStringList{QStringLiteral("showSheet")});
  ASSERT_TRUE(entry->isCopying());
  EXPECT_EQ(QFileInfo(entry->copyTemporaryPath()).absolutePath(), path("doc/media"));
  EXPECT_TRUE(isPackageTemporaryName(QFileInfo(entry->copyTemporaryPath()).fileName()));
  EXPECT_FALSE(entry->hasBeenCopiedToDocument());
  EXPECT_EQ(entry->dataPath(), path("big.mov"));

  ASSERT_TRUE(waitForMediaCopies());
  EXPECT_TRUE(entry->hasBeenCopiedToDocument());
  EXPECT_EQ(fileBytes(entry->dataPath()), big);
  EXPECT_FALSE(document->isShowingCopyProgressSheet());
  EXPECT_EQ(window.events.last(), QStringLiteral("hideSheet"));
  ASSERT_FALSE(window.progress.isEmpty());
  for (qsizetype i = 1; i < window.progress.size(); ++i) EXPECT_GE(window.progress[i], window.progress[i - 1]);
  EXPECT_GT(window.progress.first(), 0.0);
  EXPECT_DOUBLE_EQ(window.progress.last(), 1.0);
  EXPECT_TRUE(temporariesIn(path("doc/media")).isEmpty());
  // A save now finds the file there and copies nothing.
  const QStringList before = window.events;
  ASSERT_TRUE(save(document, path("doc")));
  EXPECT_EQ(window.events, before);  // no copy indicator
}

TEST_F(MediaManagerTest, FailedCopyLeavesTheEntryUncopied) {
  ASSERT_TRUE(save(document, path("doc")));
  QDir().mkpath(path("folder.png"));  // not a file: nothing to copy
  bool done = true;
  auto entry = document->mediaManager()->entryForResourceWithFileSystemPath(path("folder.png"));
  ASSERT_TRUE(waitForMediaCopies());
  EXPECT_FALSE(entry->hasBeenCopiedToDocument());
  EXPECT_EQ(entry->dataPath(), path("folder.png"));
  EXPECT_FALSE(document->isShowingCopyProgressSheet());
  // A direct copy answers NO too, and marks nothing.
  EXPECT_FALSE(entry->copyToDirectory(path("doc/media")));
  EXPECT_FALSE(entry->hasBeenCopiedToDocument());
  entry->copyToDocumentWithCompletion([&](bool ok) { done = ok; }, {});
  ASSERT_TRUE(waitForMediaCopies());
  EXPECT_FALSE(done);
}

TEST_F(MediaManagerTest, SaveAsCopiesFromThePackageAfterTheSourceIsGone) {
  const QString file = writePicture(path("pic.png"), 8, 6, QColor(10, 200, 30));
  const QByteArray original = fileBytes(file);
  addImage(document, file);
  ASSERT_TRUE(save(document, path("first")));
  ASSERT_TRUE(QFile::remove(file));
  ASSERT_TRUE(save(document, path("second"), SaveOperation::SaveAs));
  EXPECT_EQ(document->filePath(), path("second"));
  auto entry = document->mediaManager()->mediaEntries().first();
  EXPECT_EQ(fileBytes(entry->dataPath()), original);
  EXPECT_TRUE(entry->dataPath().startsWith(path("second")));

  auto reopened = open(path("second"));
  ASSERT_TRUE(reopened);
  auto image = std::dynamic_pointer_cast<CompositionImageObject>(reopened->compositionObjectContainer()->objects().first());
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->image().isValid());
  EXPECT_EQ(image->mediaEntry()->dataPath(), path("second/media/") + entry->relativePathFromDocumentRoot());
  EXPECT_EQ(image->mediaEntry()->mediaManager(), reopened->mediaManager());
}

// Writes the keys of a media entry under a class name one letter off, which the test then
// turns into the real one: an archive with any name and source path the model would never write.
class CompositionMediaEntrx : public Object {
  TVX_OBJECT(CompositionMediaEntrx, Object)
 public:
  QString source, name;
  void encodeWithCoder(KeyedArchiver& coder) const override {
    Object::encodeWithCoder(coder);
    coder.encodeString(source, QStringLiteral("key_fileSystemPath"));
    coder.encodeString(name, QStringLiteral("key_relativeDocumentPath"));
    coder.encodeInt32(1, QStringLiteral("key_usageCounter"));
  }
};
TVX_DEFINE_CLASS(CompositionMediaEntrx) {}

QByteArray forgedEntryArchive(const QString& source, const QString& name) {
  auto forged = create<CompositionMediaEntrx>();
  forged->source = source;
  forged->name = name;
  QByteArray data = archivedDataWithRootObject(forged);
  data.replace("CompositionMediaEntrx", "CompositionMediaEntry");
  return data;
}

TEST_F(MediaManagerTest, ArchivedNamesMustBePlainFileNames) {
  struct Case {
    QString name;
    bool usable;
  } cases[] = {{QStringLiteral("8F0A-11.png"), true}, {QStringLiteral("a..b"), false},
               {QString(), false},                     {QStringLiteral("."), false},
               {QStringLiteral(".."), false},          {QStringLiteral("../x.png"), false},
               {QStringLiteral("a/b.png"), false},     {QStringLiteral("/etc/passwd"), false},
               {QStringLiteral(".hidden"), false},     {QStringLiteral(".tvx-x"), false},
               {QString(300, QLatin1Char('a')), false}, {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false}};
  for (const Case& c : cases) {
    EXPECT_EQ(CompositionMediaEntry::isUsableMediaFileName(c.name), c.usable) << c.name.toStdString();
    QString error;
    const QVariant decoded =
        unarchiveObjectWithData(forgedEntryArchive(path("x.png"), c.name), compositionArchiveClasses(), &error);
    EXPECT_EQ(decoded.isValid(), c.usable) << c.name.toStdString() << ": " << error.toStdString();
    if (auto entry = objectFromVariant<CompositionMediaEntry>(decoded)) {
      // A decoded entry counts as copied, and its archived source path is not a copy source.
      EXPECT_TRUE(entry->hasBeenCopiedToDocument());
      EXPECT_TRUE(entry->isSourceFromArchive());
      EXPECT_TRUE(entry->copySourcePath().isEmpty());
      EXPECT_TRUE(entry->dataPath().isEmpty());  // no package to look in, and never the source
    }
  }
  // A source path with a NUL character names no file; the entry is refused too. (The archiver
  // writes no NUL, so the byte is put in afterwards.)
  QByteArray withNul = forgedEntryArchive(path("xQ~Q.png"), QStringLiteral("8F0A-11.png"));
  ASSERT_EQ(withNul.count("Q~Q"), 1);
  withNul.replace("Q~Q", QByteArray("Q\0Q", 3));
  QString error;
  EXPECT_FALSE(unarchiveObjectWithData(withNul, compositionArchiveClasses(), &error).isValid());
  EXPECT_TRUE(error.contains(QLatin1String("NUL"))) << error.toStdString();
}

TEST_F(MediaManagerTest, ArchivedSourcePathsAreNeverCopiedOnTheirOwn) {
  // A package whose media file went missing, naming a file of this computer as its source.
  auto image = addImage(document, writePicture(path("pic.png"), 4, 4));
  ASSERT_TRUE(save(document, path("doc")));
  const QString name = image->mediaEntry()->relativePathFromDocumentRoot();
  ASSERT_TRUE(QFile::remove(path("doc/media/") + name));
  writeBytes(path("pic.png"), "not for the package");

  auto foreign = open(path("doc"));
  ASSERT_TRUE(foreign);
  auto entry = foreign->mediaManager()->mediaEntries().first();
  EXPECT_TRUE(entry->isSourceFromArchive());
  EXPECT_TRUE(entry->isMissingFromPackage());
  EXPECT_NE(entry->dataPath(), path("pic.png"));
  EXPECT_FALSE(foreign->mediaManager()->needsToCopyMediaToPath(path("copy/media")));
  QStringList skipped;
  EXPECT_TRUE(foreign->mediaManager()->writeMediaToPath(path("doc/media"), &skipped));
  EXPECT_EQ(skipped, QStringList{name});
  ASSERT_TRUE(save(foreign, path("copy"), SaveOperation::SaveAs));
  EXPECT_FALSE(QFileInfo::exists(path("copy/media/") + name));
  EXPECT_FALSE(QFileInfo::exists(path("doc/media/") + name));
  // The user imports that path: from now on it is the user's choice and is copied.
  EXPECT_EQ(foreign->mediaManager()->entryForResourceWithFileSystemPath(path("pic.png")), entry);
  EXPECT_FALSE(entry->isSourceFromArchive());
  ASSERT_TRUE(save(foreign, path("copy")));
  EXPECT_EQ(fileBytes(path("copy/media/") + name), QByteArray("not for the package"));
}

}  // namespace
}  // namespace tvx::test
