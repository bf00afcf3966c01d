// The framework's small services: component lists, timing, file sizes, the auto-reset event
// and hidden files.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <thread>

#include "QuorvelMacCore/QVAutoResetEvent.h"
#include "QuorvelMacCore/QVComponentCheck.h"
#include "QuorvelMacCore/QVTiming.h"
#include "QuorvelMacCore/QvrFiles.h"
#include "QuorvelMacCore/QvrHiddenFiles.h"
#include "QuorvelMacCore/QvrSystemInformation.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

using namespace qv;
using namespace tvx;

namespace {
// Parent folders are made first, so a test can write straight into a nested bundle path. A failed
// ASSERT_TRUE leaves only this helper; the calling test goes on.
void writeFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}
// Gives each component as "id|version", with "-" for a null version. A version that is empty but
// not null would leave nothing after the bar, so the two stay distinguishable.
QStringList describe(const ComponentList& list) {
  QStringList out;
  for (const auto& c : list) out << c->bundleId() + QLatin1Char('|') + (c->version().isNull() ? QStringLiteral("-") : c->version());
  return out;
}
}  // namespace

// Whitespace is trimmed from the ends of a line but not around the comma, so "com.d, 3.0" keeps
// the space in its version. Blank lines and both comment styles vanish silently, while a line with
// two commas is dropped with a log line and parsing goes on.
TEST(ComponentList, LinesParse) {
  LogCapture log;
  const ComponentList list = QVComponentCheck::parseComponentList(QStringLiteral(
      "\n   \n# comment\n  // also a comment\n  com.a.one  \ncom.b.two,2.0\ncom.c,1.0,extra\ncom.d, 3.0\n"
      "\tcom.e\t"));
  EXPECT_EQ(describe(list), (QStringList{"com.a.one|-", "com.b.two|2.0", "com.d| 3.0", "com.e|-"}));
  ASSERT_EQ(log.lines().size(), 1);
  EXPECT_EQ(log.lines()[0], QStringLiteral("invalid component list line format: com.c,1.0,extra"));
}

// An entry without a version matches every version, and one with a version needs the same version.
// The lists differ when the component has no version: "com.two" is then not whitelisted by
// "com.two,2.0" but is blacklisted by it.
TEST(ComponentList, WhiteAndBlackListMatching) {
  const ComponentList lists = QVComponentCheck::parseComponentList(QStringLiteral("com.any\ncom.two,2.0\n"));
  struct Case {
    const char* id;
    const char* version;  // nullptr: no version
    bool white, black;
  } cases[] = {
      {"com.any", "7.1", true, true},    {"com.any", nullptr, true, true},
      {"com.two", "2.0", true, true},    {"com.two", "2.1", false, false},
      {"com.two", nullptr, false, true}, {"com.other", "2.0", false, false},
  };
  for (const Case& c : cases) {
    auto comp = QVComponent::make(QString::fromLatin1(c.id), c.version ? QString::fromLatin1(c.version) : QString());
    EXPECT_EQ(QVComponentCheck::isComponentWhiteListedIn(lists, *comp), c.white) << c.id << " " << (c.version ? c.version : "-");
    EXPECT_EQ(QVComponentCheck::isComponentBlackListedIn(lists, *comp), c.black) << c.id << " " << (c.version ? c.version : "-");
  }
}

TEST(ComponentList, MissingListIsLoggedAndLookedForAgain) {
  QTemporaryDir dir;
  auto check = create<QVComponentCheck>();
  check->setListFolder(dir.path());
  LogCapture log;
  EXPECT_FALSE(check->componentsOnWhitelist().has_value());
  EXPECT_TRUE(log.contains(QStringLiteral("unable to locate component list with name 'QuickTimeComponentWhiteList'")));
  // A missing list makes the component count as not listed; it is not an error for the caller.
  EXPECT_FALSE(check->isComponentWhiteListed(*QVComponent::make(QStringLiteral("com.x"))));

  writeFile(dir.filePath(QStringLiteral("QuickTimeComponentWhiteList")), "com.x\n");
  // The same object finds the file now, so the earlier failure must not have been remembered.
  ASSERT_TRUE(check->componentsOnWhitelist().has_value());
  EXPECT_TRUE(check->isComponentWhiteListed(*QVComponent::make(QStringLiteral("com.x"))));
  // A list in UTF-16 with its byte-order mark reads the same.
  writeFile(dir.filePath(QStringLiteral("QuickTimeComponentBlackList")),
            QByteArray("\xff\xfe", 2) + QByteArray(reinterpret_cast<const char*>(u"com.y,1\n"), 16));
  // The length 16 above covers the eight two-byte units of the text, line break included, without
  // the terminator.
  EXPECT_EQ(describe(*check->componentsOnBlacklist()), QStringList{"com.y|1"});
}

// An empty list that has a value differs from a missing one: the files must be found in the
// default place and yield no entries.
TEST(ComponentList, ShippedListsHoldOnlyComments) {
  auto check = create<QVComponentCheck>();
  ASSERT_TRUE(check->componentsOnWhitelist().has_value());
  ASSERT_TRUE(check->componentsOnBlacklist().has_value());
  EXPECT_TRUE(check->componentsOnWhitelist()->isEmpty());
  EXPECT_TRUE(check->componentsOnBlacklist()->isEmpty());
  EXPECT_TRUE(QVComponentCheck::sharedInstance().quicktimeComponentPaths().isEmpty());
}

TEST(ComponentCheck, ScansTheGivenFoldersOnce) {
  QTemporaryDir dir;
  const QString a = dir.filePath(QStringLiteral("one/A.component"));
  writeFile(a + QStringLiteral("/Contents/Info.plist"),
            PropertyList::write(QVariantMap{{"CFBundleIdentifier", "com.maker.a"}, {"CFBundleVersion", "1.2"}},
                                PropertyListFormat::Xml));
  // Without an Info.plist the folder's own name serves as the identifier and the version stays
  // null.
  QDir().mkpath(dir.filePath(QStringLiteral("two/B.component")));  // no Info.plist
  writeFile(dir.filePath(QStringLiteral("two/readme.txt")), "x");
  auto check = create<QVComponentCheck>();
  // The missing folder is passed over, and the result follows the order of the folders given here.
  check->setComponentFolders({dir.filePath(QStringLiteral("one")), dir.filePath(QStringLiteral("missing")),
                              dir.filePath(QStringLiteral("two"))});
  const ComponentList& found = check->quicktimeComponentPaths();
  EXPECT_EQ(describe(found), (QStringList{"com.maker.a|1.2", "B.component|-"}));
  ASSERT_EQ(found.size(), 2);
  EXPECT_EQ(found[0]->path(), a);
  // With folder "one" gone, a new scan would find only B.component; two entries show that the
  // first result was kept.
  QDir(dir.filePath(QStringLiteral("one"))).removeRecursively();
  EXPECT_EQ(check->quicktimeComponentPaths().size(), 2);  // the same list
}

TEST(ComponentCheck, WorkingRecordKeepsEachPathOnce) {
  QTemporaryDir dir;  // a path no other run used
  auto component = QVComponent::make(QStringLiteral("com.w"), QString(), dir.filePath(QStringLiteral("W.component")));
  auto& check = QVComponentCheck::sharedInstance();
  EXPECT_FALSE(check.isComponentWorkingOnThisComputer(*component));
  check.addComponentToListofWorkingComponentOnThisComputer(*component);
  // Adding the same path a second time must leave the component recorded as working.
  check.addComponentToListofWorkingComponentOnThisComputer(*component);
  EXPECT_TRUE(check.isComponentWorkingOnThisComputer(*component));
  EXPECT_TRUE(check.checkComponentCompatibility());
}

// Units step by 1024 and are chosen from the exact size before rounding. So 1048575, one byte
// short of a megabyte, stays in KB and its 1023.999 rounds to "1024.0 KB". GB is the largest unit:
// 5 << 40 bytes are 5 × 1024 = 5120 GB.
TEST(FileSizes, DisplayStrings) {
  struct Case {
    quint64 size;
    const char* text;
  } cases[] = {{0, "0 bytes"},         {1023, "1023 bytes"},     {1024, "1.0 KB"},
               {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},      {1073741823, "1024.0 MB"},
               {1073741824, "1.0 GB"}, {5ull << 40, "5120.0 GB"}};
  for (const Case& c : cases) EXPECT_EQ(QvrFiles::fileSizeStringForFileSize(c.size), QString::fromLatin1(c.text)) << c.size;
}

TEST(FileSizes, PhysicalSizesAndFolderSumsWithoutFollowingLinks) {
  QTemporaryDir dir, outside;
  writeFile(dir.filePath(QStringLiteral("a.bin")), QByteArray(10000, 'a'));
  writeFile(dir.filePath(QStringLiteral("sub/deeper/b.bin")), QByteArray(5000, 'b'));
  writeFile(outside.filePath(QStringLiteral("big.bin")), QByteArray(1 << 20, 'c'));
  // One link points to the file and one to its folder, so following either would add the megabyte
  // to the sum.
  ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("big.bin")), dir.filePath(QStringLiteral("link.bin"))));
  ASSERT_TRUE(QFile::link(outside.path(), dir.filePath(QStringLiteral("linkdir"))));

  const quint64 a = QvrFiles::fileSizeForFileAtPath(dir.filePath(QStringLiteral("a.bin")));
  const quint64 b = QvrFiles::fileSizeForFileAtPath(dir.filePath(QStringLiteral("sub/deeper/b.bin")));
  EXPECT_GE(a, 10000u);
  // Allocated space is counted in 512-byte blocks, which is why the sizes are tested with lower
  // bounds and not with equality.
  EXPECT_EQ(a % 512, 0u);
  EXPECT_GE(b, 5000u);
  const quint64 sum = QvrFiles::fileSizeAtPath(dir.path());
  EXPECT_GE(sum, a + b);
  // The 8192 bytes leave room for what the sum may count besides the two files, and are far less
  // than the 1048576 bytes behind the links.
  EXPECT_LT(sum, a + b + 8192);  // the linked megabyte is not counted
  EXPECT_EQ(QvrFiles::fileSizeAtPath(dir.filePath(QStringLiteral("a.bin"))), a);
  // A path that does not exist counts as size 0, and the string form shows it like an empty file.
  EXPECT_EQ(QvrFiles::fileSizeForFileAtPath(dir.filePath(QStringLiteral("nothing"))), 0u);
  EXPECT_EQ(QvrFiles::fileSizeStringForFileAtPath(dir.filePath(QStringLiteral("nothing"))), QStringLiteral("0 bytes"));
}

TEST(Timing, MillisecondsSinceTheFirstCall) {
  FakeClock clock(50.0);
  ScopedClock scope(clock);
  // The first call fixes the start at 50.0 and answers 0; the later ones count from there.
  EXPECT_EQ(QVTiming::getMilliseconds(), 0u);
  clock.advance(1.5);
  EXPECT_EQ(QVTiming::getMilliseconds(), 1500u);
  // The clock now stands 1500.9 ms after the start. Rounding would give 1501, so this shows that
  // the fraction is cut off.
  clock.advance(0.0009);
  EXPECT_EQ(QVTiming::getMilliseconds(), 1500u);  // integer milliseconds
  FakeClock earlier(10.0);
  // The inner scope puts the clock 40 s before the start, where an unsigned difference would wrap
  // to a huge number.
  ScopedClock back(earlier);
  EXPECT_EQ(QVTiming::getMilliseconds(), 1500u);  // a counter below the start: the last result
}

TEST(SystemInformation, EveryReleaseTestAnswersYes) {
  EXPECT_TRUE(QvrSystemInformation::RunningOnLionOrLater());
  EXPECT_TRUE(QvrSystemInformation::RunningOnSnowLeopardOrLater());
  EXPECT_TRUE(QvrSystemInformation::RunningOnLeopardOrLater());
  EXPECT_TRUE(QvrSystemInformation::RunningOnTigerOrLater());
  EXPECT_TRUE(QvrSystemInformation::RunningOnPantherOrLater());
  EXPECT_TRUE(QvrSystemInformation::RunningOnJaguarOrLater());
}

// A wait of 0 only polls, a positive argument is in milliseconds and a negative one in
// microseconds. A successful wait consumes the signal, and signals are not counted.
TEST(AutoResetEvent, InitialStateAndReset) {
  auto signalled = QVAutoResetEvent::make(true);
  EXPECT_TRUE(signalled->wait(0));
  EXPECT_FALSE(signalled->wait(0));  // reset by the successful wait
  EXPECT_FALSE(signalled->wait(-200));  // 200 µs
  signalled->set();
  signalled->set();
  // Here -1 means one microsecond, not an endless wait as in many other interfaces; the signal is
  // already set, so it succeeds.
  EXPECT_TRUE(signalled->wait(-1));
  EXPECT_FALSE(signalled->wait(0));  // two signals are one
  auto plain = QVAutoResetEvent::make();
  EXPECT_FALSE(plain->wait(0));
  plain->dispose();
  // After dispose() a signal has no effect, and waiting answers false.
  plain->set();
  EXPECT_FALSE(plain->wait(0));
}

TEST(AutoResetEvent, ASignalFromAnotherThreadWakesTheWaiter) {
  auto event = QVAutoResetEvent::make();
  // This second event holds the main thread back until the waiter is running.
  auto started = QVAutoResetEvent::make();
  bool result = false;
  std::thread waiter([&] {
    started->set();
    result = event->wait(600000);  // ten minutes: only the signal ends it in time
  });
  ASSERT_TRUE(started->wait(600000));
  // The waiter may not have reached its wait yet. That does no harm, because the event keeps the
  // signal until a wait takes it.
  event->set();
  // Joining first makes the waiter's write to the plain bool visible here, so it needs no atomic.
  waiter.join();
  EXPECT_TRUE(result);
}

TEST(HiddenFiles, RoundTripAndRefusedIdentifiers) {
  // The explicit length of 14 keeps the leading zero byte, at which a C string would end.
  const QByteArray blob("\x00\x01licence blob", 14);
  ASSERT_TRUE(QvrHiddenFiles::writeData(blob, QStringLiteral("qvtest-blob")));
  const QString path = QvrHiddenFiles::pathForIdentifier(QStringLiteral("qvtest-blob"));
  EXPECT_TRUE(path.endsWith(QStringLiteral("/com.quorvel/.qvtest-blob")));
  EXPECT_EQ(QvrHiddenFiles::readDataWithIdentifier(QStringLiteral("qvtest-blob")).value_or(QByteArray()), blob);
  // The new content is shorter than the first, 6 bytes against 14, so any remainder of the old
  // file would show up in the comparison.
  ASSERT_TRUE(QvrHiddenFiles::writeData("second", QStringLiteral("qvtest-blob")));
  EXPECT_EQ(QvrHiddenFiles::readDataWithIdentifier(QStringLiteral("qvtest-blob")).value_or(QByteArray()), "second");
  // The atomic write leaves no temporary file behind.
  EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral(".qvtest-blob*")}, QDir::Hidden | QDir::Files),
            QStringList{".qvtest-blob"});
  // Empty data is refused and leaves nothing to read, so an entry that exists has content.
  EXPECT_FALSE(QvrHiddenFiles::writeData(QByteArray(), QStringLiteral("qvtest-empty")));
  EXPECT_FALSE(QvrHiddenFiles::readDataWithIdentifier(QStringLiteral("qvtest-empty")).has_value());
  // The file lies in the real storage folder, not in a temporary one, so the test has to remove it
  // itself.
  QFile::remove(path);

  LogCapture log;
  // The identifier becomes part of a file name, so one with a slash could lead to another folder.
  // Reading must refuse these names as well as writing.
  for (const char* bad : {"", ".", "..", "../escape", "a/b", "/etc/passwd"}) {
    EXPECT_FALSE(QvrHiddenFiles::writeData("x", QString::fromLatin1(bad))) << bad;
    EXPECT_FALSE(QvrHiddenFiles::readDataWithIdentifier(QString::fromLatin1(bad)).has_value()) << bad;
  }
  EXPECT_TRUE(log.contains(QStringLiteral("is not a file name")));
}
