/*
 * Checks MovieEntry by itself, with values set by hand instead of read from movies: how path and
 * name follow each other, what a copy keeps, how lengths are written and names compared, and what
 * survives archiving. The archive tests mostly go through roundTrip(), which encodes an entry and
 * decodes it again, so a value counts as stored only if it returns in the new object. Two tests
 * look into the archive itself: one changes a stored name before decoding, the other has Python
 * list the keys.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimeZone>

#include "composition/CoreClasses.h"
#include "library/MovieEntry.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"
#include "TestSupport.h"

namespace tvx {
namespace {

// The paths given here need not exist, since the entry only takes its path and name from the
// string.
Ref<MovieEntry> entryAt(const QString& path) {
  auto entry = alloc<MovieEntry>();
  entry->initWithPath(path);
  return entry;
}

// ASSERT macros need a function that returns void, so this helper can only use EXPECT and may
// return null. Callers must check the result with ASSERT_TRUE before they use it.
Ref<MovieEntry> roundTrip(const Ref<MovieEntry>& entry) {
  QString error;
  const QByteArray data = archivedDataWithRootObject(entry, &error);
  EXPECT_FALSE(data.isEmpty()) << error.toStdString();
  auto back = objectFromVariant<MovieEntry>(
      unarchiveObjectWithData(data, {&MovieEntry::staticClass()}, &error));
  EXPECT_TRUE(back) << error.toStdString();
  return back;
}

// A fixed moment in UTC, so results do not depend on when or in which time zone the tests run.
const QDateTime kCreated = QDateTime::fromMSecsSinceEpoch(1325499072000, Qt::UTC);

class MovieEntryTest : public ::testing::Test {
 protected:
  void SetUp() override { registerCoreClasses(); }
};

TEST_F(MovieEntryTest, PathAndNameFollowEachOther) {
  auto entry = entryAt("/a/b/2012-01-02 10.11.12.mov");
  EXPECT_EQ(entry->displayName(), "2012-01-02 10.11.12.mov");
  EXPECT_FALSE(entry->infoLoaded());
  EXPECT_FALSE(entry->isBroken());
  EXPECT_FALSE(entry->hasDuration() || entry->hasDimension() || entry->hasVideoTracks() || entry->hasAudioTracks());
  EXPECT_TRUE(entry->previewImage().isNull());

  // A new name replaces the last part of the path and keeps the folder: "/a/b/" with "Talk.mov"
  // gives "/a/b/Talk.mov". Setting the path below works the other way and renews the name.
  entry->setDisplayName("Talk.mov");
  EXPECT_EQ(entry->path(), "/a/b/Talk.mov");
  EXPECT_EQ(entry->name(), "Talk.mov");
  entry->setPath("/c/Other.mp4");
  EXPECT_EQ(entry->displayName(), "Other.mp4");
  EXPECT_EQ(entry->previewItemURL().toLocalFile(), "/c/Other.mp4");
}

TEST_F(MovieEntryTest, CopyHasPathAndNameOnly) {
  auto entry = entryAt("/a/b/x.mov");
  entry->setInfoLoaded(true);
  entry->setDuration(12);
  entry->setNumberVideoTracks(2);
  // The copy starts out as not loaded, so its zeros mean "not known yet" and not that the movie
  // has no length or tracks.
  auto copy = entry->copy();
  EXPECT_NE(copy.get(), entry.get());
  EXPECT_EQ(copy->path(), "/a/b/x.mov");
  EXPECT_EQ(copy->displayName(), "x.mov");
  EXPECT_FALSE(copy->infoLoaded());
  EXPECT_EQ(copy->duration(), 0);
  EXPECT_EQ(copy->numberVideoTracks(), 0);
}

TEST_F(MovieEntryTest, DurationStringAndDimensionTable) {
  // 3725 is 1 × 3600 + 2 × 60 + 5, and 59.9 shows that fractions are dropped and not rounded up to
  // a minute. At 360000 s the hours grow to three digits instead of turning into days.
  const struct { double seconds; const char* text; } durations[] = {
      {3725, "Duration: 01:02:05"}, {59.9, "Duration: 00:00:59"}, {0, "Duration: 00:00:00"},
      {360000, "Duration: 100:00:00"}};
  auto entry = entryAt("/m.mov");
  for (const auto& c : durations) {
    entry->setDuration(c.seconds);
    EXPECT_EQ(entry->durationString(), c.text) << c.seconds;
  }
  // One side other than zero is enough to count as a dimension; only 0 × 0 means none.
  const struct { QSizeF size; bool has; } dims[] = {{{0, 0}, false}, {{0, 1}, true}, {{1, 0}, true}};
  for (const auto& c : dims) {
    entry->setDimensions(c.size);
    EXPECT_EQ(entry->hasDimension(), c.has) << c.size.width() << "x" << c.size.height();
  }
}

TEST_F(MovieEntryTest, CompareIgnoresCase) {
  // By character code "B" comes before "a", so "apple" before "Banana" holds only if case is
  // ignored.
  auto a = entryAt("/f/apple.mov"), b = entryAt("/f/Banana.mov"), c = entryAt("/f/APPLE.mov");
  EXPECT_LT(a->compare(*b), 0);
  EXPECT_GT(b->compare(*a), 0);
  EXPECT_EQ(a->compare(*c), 0);
}

TEST_F(MovieEntryTest, BrokenEntryArchivesNameAndFlagsOnly) {
  auto entry = entryAt("/a/b/broken.mov");
  // The date and the three sound tracks are set so that their loss can be seen: a broken entry
  // does not archive them, and they come back as an invalid date and 0.
  entry->setCreationDate(kCreated);
  entry->setInfoLoaded(true);
  entry->setIsBroken(true);
  entry->setNumberAudioTracks(3);
  auto back = roundTrip(entry);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->path(), "/a/b/broken.mov");
  EXPECT_EQ(back->displayName(), "broken.mov");
  EXPECT_TRUE(back->infoLoaded());
  EXPECT_TRUE(back->isBroken());
  EXPECT_FALSE(back->creationDate().isValid());
  EXPECT_EQ(back->numberAudioTracks(), 0);
}

TEST_F(MovieEntryTest, LoadedEntryArchivesDetails) {
  // Loaded but without picture, size or length: what was never set must come back as null or zero,
  // while the date and the track count are kept.
  auto bare = entryAt("/a/b/sound.mov");
  bare->setCreationDate(kCreated);
  bare->setInfoLoaded(true);
  bare->setNumberAudioTracks(1);
  auto back = roundTrip(bare);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->previewImage().isNull());
  EXPECT_FALSE(back->hasDimension());
  EXPECT_EQ(back->duration(), 0);
  EXPECT_EQ(back->creationDate(), kCreated);
  EXPECT_EQ(back->numberAudioTracks(), 1);
  EXPECT_EQ(back->numberVideoTracks(), 0);

  // A full entry: the thumbnail comes back pixel for pixel, at the thumbnail pixel ratio.
  QImage thumb(240, 135, QImage::Format_ARGB32);
  thumb.fill(Qt::transparent);
  // The remainder keeps the row inside the height of 135: x = 140 lands in row 5 with the colour
  // (140, 115, 40). The other pixels stay transparent, so alpha is compared as well.
  for (int x = 0; x < 240; ++x) thumb.setPixel(x, x % 135, qRgba(x, 255 - x, 40, 255));
  auto full = entryAt("/a/b/full.mov");
  full->setInfoLoaded(true);
  full->setCreationDate(kCreated);
  full->setPreviewImage(thumb);
  full->setDimensions(QSizeF(1920, 1080));
  full->setDuration(2);
  full->setNumberVideoTracks(2);
  full->setNumberAudioTracks(1);
  // The modification date lies 5 s after the creation date, so a mix-up of the two would show.
  full->setFileStamp(12345, kCreated.addSecs(5));
  back = roundTrip(full);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->dimensions(), QSizeF(1920, 1080));
  EXPECT_EQ(back->duration(), 2);
  EXPECT_EQ(back->numberVideoTracks(), 2);
  EXPECT_EQ(back->fileSize(), 12345);
  EXPECT_EQ(back->fileModificationDate(), kCreated.addSecs(5));
  const QImage image = back->previewImage();
  ASSERT_FALSE(image.isNull());
  // The picture was set at ratio 1 with 240 × 135 pixels; decoding gives it the thumbnail ratio,
  // and 120 × 67.5 points follow.
  EXPECT_EQ(image.devicePixelRatio(), MovieEntry::kThumbnailPixelRatio);
  EXPECT_EQ(image.deviceIndependentSize(), QSizeF(120, 67.5));
  // The decoded picture may have another pixel format, so it is converted to that of thumb before
  // the comparison.
  EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32), thumb);
}

TEST_F(MovieEntryTest, DecodingBelievesThePathOverTheStoredName) {
  // An archive whose stored name is not the path's last component.
  QVariantMap archive = PropertyList::read(archivedDataWithRootObject(entryAt("/a/b/real.mov"))).toMap();
  // A keyed archive keeps its strings in the "$objects" table and refers to them by index.
  // Replacing the name in its place therefore leaves the references to it valid.
  QVariantList objects = archive["$objects"].toList();
  const qsizetype name = objects.indexOf(QVariant(QStringLiteral("real.mov")));
  // The search compares whole strings, so it finds the name and not the path that ends in it. It
  // gives -1 when there is no match, and index 0 holds the archive's "$null" entry.
  ASSERT_GT(name, 0);
  objects[name] = QStringLiteral("../x.mov");
  // toList() returned a separate list, so the change reaches the archive only when the list is put
  // back.
  archive["$objects"] = objects;
  const QByteArray data = PropertyList::write(archive, PropertyListFormat::Binary);
  auto back = objectFromVariant<MovieEntry>(unarchiveObjectWithData(data, {&MovieEntry::staticClass()}));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->path(), "/a/b/real.mov");
  EXPECT_EQ(back->displayName(), "real.mov");
}

// The archive as another reader sees it: the keyed-archive layout and the keys in order.
TEST_F(MovieEntryTest, ArchiveLayoutAndKeyOrder) {
  auto entry = entryAt("/a/b/full.mov");
  entry->setInfoLoaded(true);
  entry->setCreationDate(kCreated);
  QImage thumb(4, 4, QImage::Format_ARGB32);
  thumb.fill(Qt::red);
  entry->setPreviewImage(thumb);
  entry->setDimensions(QSizeF(120, 67.5));
  entry->setFileStamp(7, kCreated);
  QTemporaryDir dir;
  const QString file = dir.filePath("cache");
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  // The entry is wrapped in a list, so the root object is an array and the script has to take its
  // first element.
  out.write(archivedDataWithRootObject(QVariant(QVariantList{toVariant(entry)})));
  out.close();
  // Each ".data" is an index into "$objects": the script goes from "$top" to the root array, from
  // there to the entry, and then prints class names, keys and size. The keys are not sorted, so
  // they appear in the order in which they were written.
  const QString script =
      "import plistlib,sys\n"
      "p=plistlib.load(open(sys.argv[1],'rb'))\n"
      "o=p['$objects']\n"
      "root=o[p['$top']['root'].data]\n"
      "e=o[root['NS.objects'][0].data]\n"
      "print(p['$archiver'],o[root['$class'].data]['$classname'],o[e['$class'].data]['$classes'])\n"
      "print(' '.join(k for k in e if k!='$class'))\n"
      "print(o[e['size'].data])\n";
  QFile scriptFile(dir.filePath("dump.py"));
  ASSERT_TRUE(scriptFile.open(QIODevice::WriteOnly));
  scriptFile.write(script.toUtf8());
  scriptFile.close();
  int exitCode = -1;
  const QByteArray dump = test::runTool({"python3", scriptFile.fileName(), file}, &exitCode);
  ASSERT_EQ(exitCode, 0) << dump.toStdString();
  // "duration" is in the list although this entry never set one, so a loaded entry writes that key
  // even for 0. The size is stored as text, "{120, 67.5}".
  EXPECT_EQ(dump.toStdString(),
            "NSKeyedArchiver NSMutableArray ['MovieEntry', 'NSObject']\n"
            "path displayName isBroken infoLoaded numberVideoTracks numberAudioTracks fileCreationDate "
            "previewImage size duration fileSize fileModificationDate\n"
            "{120, 67.5}\n");
}

}  // namespace
}  // namespace tvx
