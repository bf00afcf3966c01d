/*
 * Tests how the user's photo albums are stored, browsed and written as XML. The store keeps a
 * folder per album beside Albums.plist, and the tests read that file back after changes to see
 * that disk and memory agree. The browsing object sits on top of a store and decides from the
 * chosen source and the search text whether drops and removals are allowed. The last tests feed
 * the same bytes to the album list's own XML reader and to the general property list reader and
 * expect equal albums. Records that break the rules are skipped and reported, while a file that
 * cannot be read at all yields no albums.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "editor/library/core/AlbumListXml.h"
#include "editor/library/core/PhotoAlbumStore.h"
#include "editor/library/core/PhotoBrowsing.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

namespace tvx {
namespace {

// Stands in for the program's list of images to delete later. It only notes the paths and deletes
// nothing, so tests can see both the entry and the file still on disk.
struct RecordingDeletedImages : DeletedImagesList {
  QStringList paths;
  void addImagePathToDeletedImages(const QString& path) override { paths.append(path); }
};

class PhotoAlbumStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    albums_ = dir_.filePath("PhotoAlbums");
    QDir().mkpath(dir_.filePath("drop"));
    // The list is installed for the whole process, not per store. TearDown has to take it out
    // again, because deleted_ dies with the fixture and the pointer would be left dangling for the
    // next test.
    setDeletedImagesList(&deleted_);
  }
  void TearDown() override { setDeletedImagesList(nullptr); }

  // A small picture file outside the store (what a user drops).
  QString picture(const QString& name) {
    const QString path = dir_.filePath("drop/" + name);
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::green);
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns a string. The format is given explicitly, so the content is PNG whatever the
    // name says.
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  }
  QString textFile(const QString& name) {
    const QString path = dir_.filePath("drop/" + name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture\n");
    // The file object closes here as it goes out of scope, which flushes the text before a caller
    // uses the path.
    return path;
  }
  // Reads the file with the general reader instead of asking the store, so the comparison sees
  // what was really written.
  QVariantList fileContents() const { return PropertyList::readFile(albums_ + "/Albums.plist").toList(); }
  static QStringList names(const PhotoAlbum& album) {
    QStringList list;
    for (const PhotoRecord& p : album.images) list.append(p.name);
    return list;
  }

  QTemporaryDir dir_;
  QString albums_;
  RecordingDeletedImages deleted_;
};

TEST_F(PhotoAlbumStoreTest, TheFileAfterEachChange) {
  PhotoAlbumStore store(albums_);
  EXPECT_TRUE(store.albums().isEmpty());

  const QString uid = store.createAlbum("New Album");
  ASSERT_TRUE(isAlbumUid(uid));
  EXPECT_TRUE(QFileInfo(albums_ + "/" + uid).isDir());
  // Written as an XML property list.
  QFile raw(albums_ + "/Albums.plist");
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  EXPECT_TRUE(raw.readAll().startsWith("<?xml"));
  // The whole tree is compared, so an extra key or a missing empty image list would fail as well.
  EXPECT_EQ(fileContents(), (QVariantList{QVariantMap{{"name", "New Album"}, {"uid", uid}, {"images", QVariantList{}}}}));

  ASSERT_TRUE(store.renameAlbum(uid, "Holiday"));
  ASSERT_TRUE(store.addImages(uid, {picture("beach.png")}, 0));
  // A copy, not a reference: the photo is removed from the album further down, and its path is
  // still needed after that.
  const PhotoRecord beach = store.album(uid)->images.at(0);
  EXPECT_TRUE(beach.path.endsWith(".png"));
  // Cutting the four characters of ".png" must leave a UUID. The copy in the album folder gets a
  // new unique file name, while "beach.png" lives on as the record's name, so two dropped files of
  // the same name do not collide.
  EXPECT_TRUE(isAlbumUid(beach.path.chopped(4)));
  EXPECT_TRUE(QFile::exists(albums_ + "/" + uid + "/" + beach.path));
  EXPECT_EQ(fileContents(), (QVariantList{QVariantMap{
                                {"name", "Holiday"},
                                {"uid", uid},
                                {"images", QVariantList{QVariantMap{{"path", beach.path}, {"name", "beach.png"}}}}}}));

  const QString second = store.createAlbum("Other");
  ASSERT_TRUE(store.removePhotos(uid, IndexSet(0)));
  // The first album stays in the list without images, and the second follows it in order of
  // creation.
  EXPECT_EQ(fileContents(), (QVariantList{QVariantMap{{"name", "Holiday"}, {"uid", uid}, {"images", QVariantList{}}},
                                          QVariantMap{{"name", "Other"}, {"uid", second}, {"images", QVariantList{}}}}));
  // The removed photo's file stays until the program quits; the list has it.
  EXPECT_EQ(deleted_.paths, QStringList{albums_ + "/" + uid + "/" + beach.path});
  EXPECT_TRUE(QFile::exists(deleted_.paths.at(0)));

  // The removed photo's file is still in the folder at this point, so the check below also covers
  // files that no record names any more.
  ASSERT_TRUE(store.deleteAlbum(uid));
  EXPECT_FALSE(QFileInfo::exists(albums_ + "/" + uid));  // the folder goes at once, with its files
  EXPECT_EQ(fileContents(), (QVariantList{QVariantMap{{"name", "Other"}, {"uid", second}, {"images", QVariantList{}}}}));

  // What is written is what a new store reads.
  PhotoAlbumStore again(albums_);
  // A second store over the same folder reads from disk, and must arrive at the same albums as the
  // one that made all the changes.
  EXPECT_EQ(again.albums(), store.albums());
}

TEST_F(PhotoAlbumStoreTest, DropsInsertAtTheIndexAndRecordOnlyCopiedFiles) {
  PhotoAlbumStore store(albums_);
  const QString uid = store.createAlbum("A");
  ASSERT_TRUE(store.addImages(uid, {picture("x.png"), picture("y.png")}, 0));
  ASSERT_TRUE(store.addImages(uid, {picture("1.png"), picture("2.png"), picture("3.png")}, 1));
  // Files go in one after another at the same index, so each drop ends up reversed. x then y at 0
  // gives y, x; then 1, 2 and 3 at index 1 give y, 3, 2, 1, x.
  EXPECT_EQ(names(*store.album(uid)), (QStringList{"y.png", "3.png", "2.png", "1.png", "x.png"}));
  ASSERT_TRUE(store.addImages(uid, {picture("end.png")}, 99));  // clamped to the end
  EXPECT_EQ(names(*store.album(uid)).last(), "end.png");

  // A file that cannot be copied adds no record; a drop that copied nothing fails and leaves the
  // file as it was.
  const QVariantList before = fileContents();
  LogCapture log;
  // One file of the two can be copied, so the drop counts as a success.
  EXPECT_TRUE(store.addImages(uid, {dir_.filePath("drop/missing.png"), picture("ok.png")}, 0));
  EXPECT_EQ(names(*store.album(uid)).first(), "ok.png");
  // Five photos from the first two drops, one at the end and one from the mixed drop make 7; the
  // missing file adds none.
  EXPECT_EQ(store.album(uid)->images.size(), 7);
  const QVariantList after = fileContents();
  EXPECT_FALSE(store.addImages(uid, {dir_.filePath("drop/missing.png")}, 0));
  // Compared with the state after the mixed drop, since that one did change the file. The
  // inequality below confirms that the two snapshots differ, so this check is not met by a file
  // that never changes.
  EXPECT_EQ(fileContents(), after);
  EXPECT_NE(before, after);
  EXPECT_TRUE(log.contains("missing.png"));
}

TEST_F(PhotoAlbumStoreTest, RecordsReadAreCheckedAndNothingLeavesTheFolder) {
  // Well formed, so in the cases that use it the outcome depends on the photo path alone.
  const QString good = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427";
  auto album = [](const QVariant& uid, const QVariantList& images) {
    return QVariantMap{{"name", "n"}, {"uid", uid}, {"images", images}};
  };
  auto photo = [](const QVariant& path) { return QVariantMap{{"path", path}, {"name", "p"}}; };
  struct Case {
    const char* what;
    QVariant record;
    int albumsKept;
    int photosKept;
  };
  // Each case is one record with the albums and photos that should survive. A bad uid costs the
  // whole album, as the uid names its folder. A bad photo path costs that photo and leaves the
  // album, so "../x.png" goes and "ok.png" beside it stays.
  const Case cases[] = {
      {"valid", album(good, {photo("a.png")}), 1, 1},
      {"uid not a UUID", album("../../etc", {}), 0, 0},
      {"uid empty", album("", {}), 0, 0},
      {"uid a number", album(12, {}), 0, 0},
      {"path with a separator", album(good, {photo("../x.png"), photo("ok.png")}), 1, 1},
      {"path ..", album(good, {photo("..")}), 1, 0},
      {"path .", album(good, {photo(".")}), 1, 0},
      {"path empty", album(good, {photo("")}), 1, 0},
      {"path absolute", album(good, {photo("/etc/passwd")}), 1, 0},
      {"path not a string", album(good, {photo(3)}), 1, 0},
      {"record not a dictionary", QVariant("text"), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AlbumListReading reading = albumsFromPropertyList(QVariantList{c.record});
    ASSERT_EQ(reading.albums.size(), c.albumsKept);
    if (c.albumsKept) { EXPECT_EQ(reading.albums.at(0).images.size(), c.photosKept); }
    // The text is compared through std::string because two char pointers would be compared by
    // address. Every case but the valid one must report exactly one skipped line.
    EXPECT_EQ(reading.skipped.size(), c.what == std::string("valid") ? 0 : 1);
  }

  // A store over a file with a bad record logs it once and keeps the rest.
  QDir().mkpath(albums_);
  ASSERT_TRUE(PropertyList::writeFile(albums_ + "/Albums.plist",
                                      QVariantList{album("nope", {}), album(good, {photo("/etc/passwd")})},
                                      PropertyListFormat::Xml));
  // The capture starts before the store is made, because the constructor already reads the file
  // and logs.
  LogCapture log;
  PhotoAlbumStore store(albums_);
  // One line is for the album with the uid "nope", the other for the bad photo path in the album
  // that is kept.
  EXPECT_EQ(log.lines().size(), 2);
  ASSERT_EQ(store.albums().size(), 1);
  EXPECT_TRUE(store.albums().at(0).images.isEmpty());
}

// A damaged file, and one beyond the bound (sparse: nothing of it is read), give no albums with
// one line that says why; the next write keeps the file aside, once.
TEST_F(PhotoAlbumStoreTest, AnUnreadableFileGivesNoAlbumsAndIsKeptAside) {
  // Cut off in the middle of a key, so no element is closed and the text is not well-formed XML.
  const QByteArray damaged("<?xml version=\"1.0\"?><plist><array><dict><key>uid");
  const struct {
    const char* name;
    qint64 size;  // the file's size: the damaged text, or that text followed by zeros
    const char* why;
  } cases[] = {
      {"damaged", damaged.size(), ""},
      {"beyond the bound", kMaximumAlbumListBytes + 1, "too large to read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases use the same folder. Clearing it removes the file set aside by the case before,
    // which would otherwise break the check that reading creates none.
    QDir(albums_).removeRecursively();
    QDir().mkpath(albums_);
    {
      QFile f(albums_ + "/Albums.plist");
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(damaged);
      // Sets the file to the size of the case. For the large one that is a single byte over the
      // limit, and the added part is zeros that need not take up disk space.
      ASSERT_TRUE(f.resize(c.size));
    }
    LogCapture log;
    PhotoAlbumStore store(albums_);
    EXPECT_TRUE(store.albums().isEmpty());
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().at(0).contains(QLatin1String(c.why))) << log.lines().at(0).toStdString();
    EXPECT_FALSE(QFile::exists(albums_ + "/Albums.plist.unreadable"));  // reading changes nothing

    // The first write after the failed reading. The old file must be moved aside before the new
    // list takes its place, or the user's damaged data would be lost.
    store.createAlbum("Fresh");
    QFile aside(albums_ + "/Albums.plist.unreadable");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    // Size and leading bytes together show that the old file was kept whole, not cut down to a
    // readable part.
    EXPECT_EQ(aside.size(), c.size);
    EXPECT_EQ(aside.read(damaged.size()), damaged);
    EXPECT_EQ(fileContents().size(), 1);
    store.createAlbum("Second");  // only the unreadable file is kept aside, not the good one
    // The size is asked by path, not through the open handle, so a second file moved over the
    // first would show up here.
    EXPECT_EQ(QFileInfo(aside.fileName()).size(), c.size);
    aside.seek(0);
    EXPECT_EQ(aside.read(damaged.size()), damaged);
  }
}

TEST_F(PhotoAlbumStoreTest, DeletingAnAlbumWhoseFolderIsALinkRemovesOnlyTheLink) {
  PhotoAlbumStore store(albums_);
  const QString uid = store.createAlbum("A");
  const QString outside = dir_.filePath("outside");
  QDir().mkpath(outside);
  const QString kept = picture("kept.png");
  ASSERT_TRUE(QFile::copy(kept, outside + "/kept.png"));
  // rmdir removes only empty folders, which this one is as no photo was added. The place is then
  // free for a link of the same name.
  ASSERT_TRUE(QDir(albums_).rmdir(uid));
  // The album's folder is now a link to a folder outside the store. Deleting by following it would
  // destroy files that the store does not own.
  ASSERT_TRUE(QFile::link(outside, albums_ + "/" + uid));
  ASSERT_TRUE(store.deleteAlbum(uid));
  EXPECT_FALSE(QFileInfo(albums_ + "/" + uid).isSymLink());
  // The file behind the link must survive the deletion of the album.
  EXPECT_TRUE(QFile::exists(outside + "/kept.png"));
}

// ---- the photos tab's rules ----------------------------------------------------------------------

TEST_F(PhotoAlbumStoreTest, BrowsingDropsAndRemovalsOnlyOnAWholeOwnAlbum) {
  PhotoAlbumStore store(albums_);
  const QString uid = store.createAlbum("A");
  PhotoBrowsing browsing(store, nullptr);
  const QString png = picture("Sunset.png");
  const QString txt = textFile("notes.txt");

  struct Case {
    const char* what;
    PhotoSource source;
    const char* search;
    bool accepts;
  };
  // A drop needs an own album that still exists and is shown whole. The last case searches for two
  // spaces, which counts as no search, so the album is still whole.
  const Case cases[] = {
      {"no selection", {}, "", false},
      {"the own albums group", {PhotoSource::OwnAlbumsGroup, {}}, "", false},
      {"a photo library album", {PhotoSource::PhotoLibraryAlbum, "Trip"}, "", false},
      {"a search result", {PhotoSource::OwnAlbum, uid}, "sun", false},
      {"an album gone", {PhotoSource::OwnAlbum, "1B4E28BA-2FA1-11D2-883F-0016D3CCA427"}, "", false},
      {"the album shown whole", {PhotoSource::OwnAlbum, uid}, "  ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The source is chosen before the search is set, because selecting a source ends a search, as
    // checked further down.
    browsing.selectSource(c.source);
    browsing.search(c.search);
    // One picture among the files is enough for a yes; text files alone or an empty list are
    // refused even on a good source.
    EXPECT_EQ(browsing.acceptsDropOfFiles({txt, png}), c.accepts);
    EXPECT_FALSE(browsing.acceptsDropOfFiles({txt}));
    EXPECT_FALSE(browsing.acceptsDropOfFiles({}));
    // The drop and the removal must refuse by themselves too, without relying on the caller having
    // asked acceptsDropOfFiles first.
    if (!c.accepts) {
      EXPECT_FALSE(browsing.dropFiles({png}, 0));
      EXPECT_FALSE(browsing.removeItems(IndexSet(0)));
    }
  }
  // The refused drops left nothing behind, and the accepted case was only asked about, so the
  // album is still empty here.
  EXPECT_TRUE(store.album(uid)->images.isEmpty());

  // A mixed drop adds only the pictures.
  ASSERT_TRUE(browsing.dropFiles({txt, png, picture("Moon.png")}, 0));
  // The text file is passed over. Sunset goes in at 0, then Moon at 0 as well, which puts Moon
  // first.
  EXPECT_EQ(names(*store.album(uid)), (QStringList{"Moon.png", "Sunset.png"}));
  EXPECT_FALSE(browsing.dropFiles({txt}, 0));
  ASSERT_EQ(browsing.shownItems().size(), 2);
  EXPECT_EQ(browsing.currentLibraryBasePath(), albums_ + "/" + uid);
  // For photos in the user's own albums the picture file itself serves as the thumbnail.
  EXPECT_EQ(browsing.shownItems().at(0).thumbnailPath, browsing.shownItems().at(0).imagePath);
  EXPECT_TRUE(browsing.shownItems().at(0).imagePath.startsWith(albums_ + "/" + uid + "/"));

  // Search by title; selecting again shows the whole album.
  browsing.search("MOON");
  EXPECT_TRUE(browsing.currentlyShowingSearchResult());
  ASSERT_EQ(browsing.shownItems().size(), 1);
  EXPECT_EQ(browsing.shownItems().at(0).title, "Moon.png");
  // Choosing the same album again is enough to end the search, so both photos are back and indexes
  // count over the whole album.
  browsing.selectSource({PhotoSource::OwnAlbum, uid});
  EXPECT_FALSE(browsing.currentlyShowingSearchResult());
  EXPECT_EQ(browsing.imagePathsOfItems(IndexSet{1, 0}).size(), 2);

  // Index 0 is Moon.png in the full album. Its file path goes to the deleted images list, where it
  // is the single entry of this test.
  ASSERT_TRUE(browsing.removeItems(IndexSet{0}));
  EXPECT_EQ(names(*store.album(uid)), QStringList{"Sunset.png"});
  EXPECT_EQ(deleted_.paths.size(), 1);

  // An album deleted elsewhere (another window) leaves the grid empty.
  store.deleteAlbum(uid);
  // The album was deleted through the store, behind the back of the browsing object. This call
  // makes it look again, find its source gone and fall back to no source.
  browsing.albumsChanged();
  EXPECT_EQ(browsing.source().kind, PhotoSource::None);
  EXPECT_TRUE(browsing.shownItems().isEmpty());
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

// ---- the album list's own XML reader and writer, beside the general property list code -----------

const char* kUidA = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427";
const char* kUidB = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

// Holds what an XML writer can get wrong: an ampersand, angle brackets, quotes and letters outside
// ASCII, and a second album with an empty name and no images.
QList<PhotoAlbum> sampleAlbums() {
  return {{"Ferien ☀ & <Freunde>", kUidA, {{"C0FFEE00-0000-0000-0000-000000000001.jpg", "Strand \"1\".jpg"}, {"x.png", "été.png"}}},
          {"", kUidB, {}}};
}

// Puts the usual property list header and footer around a body, so the cases differ only in the
// part under test.
QByteArray plistXml(const char* body) {
  return QByteArray(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n") +
         body + "\n</plist>\n";
}

// The general reader gives the expected result for each input. The album list's own reader may
// decline an input, but readAlbumList must then still deliver the same albums through another way
// of reading.
TEST(AlbumListXml, ReadsAsTheGeneralReaderDoes) {
  struct Case {
    const char* what;
    QByteArray bytes;
    bool plainForm;  // read by the album list's own reader
  };
  const QByteArray ours = albumListXml(sampleAlbums());
  const QByteArray general = PropertyList::write(propertyListFromAlbums(sampleAlbums()), PropertyListFormat::Xml);
  // Two of the four records are kept. In the first album the unknown key with its nested values is
  // ignored, and of its photos the bare string, the numeric path and "../up.png" are dropped. The
  // last record has no name key and is still an album.
  const QByteArray unusual = plistXml(
      "<array>\r\n<dict><key>extra</key><dict><key>n</key><array><integer>1</integer><true/><dict/></array></dict>"
      "<key>uid</key><string>1B4E28BA-2FA1-11D2-883F-0016D3CCA427</string><key>name</key><string>caf&#233; &#x263A;\nx</string>"
      "<key>images</key><array><string>not a photo</string><dict><key>path</key><integer>4</integer></dict>"
      "<dict><key>path</key><string>a&amp;b.png</string><key>name</key><string/></dict>"
      "<dict><key>path</key><string>../up.png</string></dict></array></dict>"
      "<string>not an album</string>"
      "<dict><key>uid</key><integer>7</integer></dict>"
      "<dict><key>uid</key><string>6F9619FF-8B86-D011-B42D-00C04FC964FF</string><key>images</key><array/></dict>"
      "</array>");
  const Case cases[] = {
      {"our own writer", ours, true},
      {"the general writer", general, true},
      {"unknown keys, bad records, references, line ends", unusual, true},
      {"a carriage return in a name", QByteArray(ours).replace("Ferien", "Fe\r\nrien"), false},
      {"an empty list", plistXml("<array/>"), true},
      {"a comment", plistXml("<!-- note --><array/>"), false},
      {"CDATA", plistXml("<array><dict><key>uid</key><string><![CDATA[x]]></string></dict></array>"), false},
      {"the binary form", PropertyList::write(propertyListFromAlbums(sampleAlbums()), PropertyListFormat::Binary), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<AlbumListReading> plain = readAlbumListXml(c.bytes);
    // An empty optional means that the own reader declined the bytes, which is not an error:
    // comments, CDATA, a carriage return in a name and the binary form are valid input all the
    // same.
    EXPECT_EQ(plain.has_value(), c.plainForm);
    QString error;
    const QVariant root = PropertyList::read(c.bytes, &error);
    ASSERT_TRUE(root.isValid()) << error.toStdString();
    const AlbumListReading expected = albumsFromPropertyList(root);
    const std::optional<AlbumListReading> read = readAlbumList(c.bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->albums, expected.albums);
    // The reports of skipped records must match too, so the log reads the same whichever reader
    // did the work.
    EXPECT_EQ(read->skipped, expected.skipped);
    if (plain) { EXPECT_EQ(plain->albums, expected.albums); }
  }
  // The unusual list: what is kept of it.
  const AlbumListReading kept = *readAlbumListXml(unusual);
  ASSERT_EQ(kept.albums.size(), 2);
  // Character references are resolved to their characters: 233 is é and hexadecimal 263A is ☺. The
  // line feed inside the name is kept.
  EXPECT_EQ(kept.albums[0].name, "café ☺\nx");
  // The one photo left has its escaped ampersand decoded, and its empty name element gives an
  // empty name, not a dropped record.
  EXPECT_EQ(kept.albums[0].images, (QList<PhotoRecord>{{"a&b.png", ""}}));
  EXPECT_EQ(kept.skipped.size(), 3);  // three bad photos in one line, the text record, the number uid
  EXPECT_EQ(readAlbumListXml(ours)->albums, sampleAlbums());
}

TEST(AlbumListXml, DamagedTextIsNotReadAndOddCharactersAreWrittenSafely) {
  const QByteArray ours = albumListXml(sampleAlbums());
  // The inputs are a text cut in half, end tags that do not match, bytes that cannot occur in
  // UTF-8, elements left open, and an entity that HTML knows but XML does not define.
  for (const QByteArray& damaged : {ours.left(ours.size() / 2), QByteArray(ours).replace("</dict>", "</dikt>"),
                                    QByteArray(ours).replace("Ferien", "Fe\xff\xfe"), plistXml("<array><dict>"),
                                    QByteArray(ours).replace("&amp;", "&nbsp;")}) {
    EXPECT_FALSE(readAlbumListXml(damaged));
    // The combined reader must fail as well. An empty list in place of a failure would look like a
    // user without albums, and the damaged file would not be kept aside.
    EXPECT_FALSE(readAlbumList(damaged));
  }
  // A name with characters XML cannot hold is written with U+FFFD in their place.
  const QList<PhotoAlbum> odd{{QStringLiteral("bell\x07") + QChar(0xFFFF), kUidA, {}}};
  const std::optional<AlbumListReading> back = readAlbumListXml(albumListXml(odd));
  ASSERT_TRUE(back);
  // The control character 7 and U+FFFF are both outside what XML 1.0 allows. Each is replaced by
  // one U+FFFD, so the name keeps its length of six characters.
  EXPECT_EQ(back->albums.at(0).name, QStringLiteral("bell") + QChar(0xFFFD) + QChar(0xFFFD));
  // The general reader must accept the text as well, so one odd album name cannot make the whole
  // list unreadable.
  EXPECT_TRUE(PropertyList::read(albumListXml(odd)).isValid());
}

}  // namespace
}  // namespace tvx
