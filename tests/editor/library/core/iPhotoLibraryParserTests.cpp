#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "editor/library/core/iPhotoLibraryParser.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

namespace tvx {
namespace {

QVariantMap photo(const char* image, const char* thumb, const char* caption, const char* mediaType = nullptr) {
  QVariantMap p;
  if (image) p["ImagePath"] = image;
  if (thumb) p["ThumbPath"] = thumb;
  if (caption) p["Caption"] = caption;
  if (mediaType) p["MediaType"] = mediaType;
  return p;
}

QVariantMap album(const QVariant& name, const QStringList& keys, const char* type = "Regular") {
  QVariantMap a{{"Album Type", type}, {"KeyList", keys}};
  if (name.isValid()) a["AlbumName"] = name;
  return a;
}

// A home folder with the photo program's preferences and library.
class PhotoLibraryHome {
 public:
  PhotoLibraryHome() { EXPECT_TRUE(home_.isValid()); }
  QString path() const { return home_.path(); }
  void writePreferences(const QVariantMap& prefs) {
    QDir().mkpath(home_.filePath("Library/Preferences"));
    ASSERT_TRUE(PropertyList::writeFile(home_.filePath("Library/Preferences/com.apple.iPhoto.plist"), prefs,
                                        PropertyListFormat::Binary));
  }
  // The library at ~/Pictures/Photo Library, with the preferences pointing there with a "~".
  void writeLibrary(const QVariantMap& albumData) {
    writePreferences({{"RootDirectory", "~/Pictures/Photo Library"}});
    QDir().mkpath(home_.filePath("Pictures/Photo Library"));
    ASSERT_TRUE(PropertyList::writeFile(home_.filePath("Pictures/Photo Library/AlbumData.xml"), albumData,
                                        PropertyListFormat::Xml));
  }

 private:
  QTemporaryDir home_;
};

QVariantMap standardLibrary() {
  const QVariantMap master{
      {"1", photo("/p/1.jpg", "/t/1.jpg", "One")},
      {"2", photo("/p/2.jpg", "/t/2.jpg", "Two", "Image")},
      {"3", photo("/p/3.mov", "/t/3.jpg", "A movie", "Movie")},
      {"4", photo("/p/4.jpg", "/t/4.jpg", nullptr)},  // no caption
      {"5", photo(nullptr, "/t/5.jpg", "No image")},
      {"6", photo("/p/6.jpg", nullptr, "No thumbnail")},
  };
  const QVariantList albums{
      album("Trip", {"1", "3", "4", "5", "6", "2", "99"}),
      album("Book", {"1"}, "Book"),
      album("Show", {"1"}, "Slideshow"),
      album("Twice", {"1"}),
      album(QVariant(), {"2"}),
      album("Twice", {"2"}),
  };
  return {{"Master Image List", master}, {"List of Albums", albums}, {"Application Version", "9.0"}};
}

TEST(PhotoLibraryReading, TheLibraryRules) {
  PhotoLibraryHome home;
  home.writeLibrary(standardLibrary());
  const std::optional<PhotoLibraryContents> contents = readPhotoLibrary(home.path());
  ASSERT_TRUE(contents);
  // Books and slideshows are not listed; a name that repeats is listed twice; a missing name is
  // the empty title.
  EXPECT_EQ(contents->libraries, (QStringList{"Trip", "Twice", "", "Twice"}));
  // Movies and photos without a caption, image or thumbnail are left out; unknown ids skipped.
  EXPECT_EQ(contents->libraryData.value("Trip"),
            (QList<QVariantMap>{photo("/p/1.jpg", "/t/1.jpg", "One"), photo("/p/2.jpg", "/t/2.jpg", "Two")}));
  // Both albums of one name show the later one's photos.
  EXPECT_EQ(contents->libraryData.value("Twice"), QList<QVariantMap>{photo("/p/2.jpg", "/t/2.jpg", "Two")});
  EXPECT_EQ(contents->libraryData.value("").size(), 1);
}

TEST(PhotoLibraryReading, MissingPiecesMeanNoLibrary) {
  struct Case {
    const char* what;
    std::function<void(PhotoLibraryHome&)> make;
  };
  auto without = [](const char* key) {
    return [key](PhotoLibraryHome& h) {
      QVariantMap data = standardLibrary();
      data.remove(key);
      h.writeLibrary(data);
    };
  };
  const Case cases[] = {
      {"no preferences", [](PhotoLibraryHome&) {}},
      {"no RootDirectory", [](PhotoLibraryHome& h) { h.writePreferences({{"Other", 1}}); }},
      {"no album list file", [](PhotoLibraryHome& h) { h.writePreferences({{"RootDirectory", "~/Nowhere"}}); }},
      {"no Application Version", without("Application Version")},
      {"no Master Image List", without("Master Image List")},
      {"no List of Albums", without("List of Albums")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PhotoLibraryHome home;
    c.make(home);
    EXPECT_FALSE(readPhotoLibrary(home.path()));
  }
}

// An album list beyond the bound is not read at all (a sparse file: nothing of it is read), with
// one line that says why; the same bytes given to the reader are the same library as the file.
TEST(PhotoLibraryReading, AnAlbumListBeyondTheBoundIsNotRead) {
  PhotoLibraryHome home;
  home.writeLibrary(standardLibrary());
  const QString file = QDir(home.path()).filePath("Pictures/Photo Library/AlbumData.xml");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const std::optional<PhotoLibraryContents> fromBytes = readPhotoLibraryData(f.readAll());
  f.close();
  ASSERT_TRUE(fromBytes);
  EXPECT_EQ(fromBytes->libraries, readPhotoLibrary(home.path())->libraries);

  ASSERT_TRUE(QFile::resize(file, kMaximumAlbumDataBytes + 1));
  LogCapture log;
  EXPECT_FALSE(readPhotoLibrary(home.path()));
  EXPECT_TRUE(log.contains(QStringLiteral("is too large to read"))) << log.lines().join('\n').toStdString();
}

// Serves the main thread's events until the reader has ended (or a generous time ran out).
void waitUntilDone(iPhotoLibraryParser& parser) {
  QEventLoop loop;
  QObject::connect(&parser, &iPhotoLibraryParser::doneLoadingLibrary, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  if (!parser.finished()) loop.exec();
}

TEST(PhotoLibraryReader, TellsOnceOnTheMainThreadAfterTheResultsAreSet) {
  for (bool withLibrary : {true, false}) {
    SCOPED_TRACE(withLibrary ? "a library" : "no library");
    PhotoLibraryHome home;
    if (withLibrary) home.writeLibrary(standardLibrary());
    iPhotoLibraryParser parser(home.path());
    int calls = 0;
    QStringList seen;
    bool onMainThread = false;
    QObject::connect(&parser, &iPhotoLibraryParser::doneLoadingLibrary, [&] {
      ++calls;
      seen = parser.libraries();
      onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    EXPECT_TRUE(parser.libraries().isEmpty());
    waitUntilDone(parser);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onMainThread);
    EXPECT_TRUE(parser.finished());
    EXPECT_EQ(seen, withLibrary ? QStringList({"Trip", "Twice", "", "Twice"}) : QStringList());
  }
}

TEST(PhotoLibraryReader, AReaderGoneBeforeItEndsIsNotCalled) {
  PhotoLibraryHome home;
  home.writeLibrary(standardLibrary());
  for (int i = 0; i < 20; ++i) {
    auto* parser = new iPhotoLibraryParser(home.path());
    delete parser;  // the window closed while it reads
  }
  // A reader kept alive meanwhile still gets its one call.
  iPhotoLibraryParser kept(home.path());
  waitUntilDone(kept);
  EXPECT_EQ(kept.libraries().size(), 4);
  QCoreApplication::processEvents();
}

}  // namespace
}  // namespace tvx
