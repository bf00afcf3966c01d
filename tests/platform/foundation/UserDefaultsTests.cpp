// User defaults: typed values that survive a restart of the process, registered values, the
// coalesced write, and the controller's observable "values.<key>" paths.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <thread>

#include "../../support/lib/TestSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dictionary.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/UserDefaultsController.h"

namespace tvx {
namespace {

// Checks that stored settings reach a property list file and come back, that registered values
// only fill gaps, and that changes are announced to observers. Most tests write through one
// UserDefaults and read through another on the same domain, because a new instance has to load
// what the file holds. The fake clock holds back the scheduled write until a test advances it, so
// each test decides whether the timer, synchronize, the destructor or the end of the process does
// the saving. This variable hands the domain to the child process that tests the last of these.
const char* const kChildDomainVariable = "TAVOLUX_TEST_DEFAULTS_CHILD_DOMAIN";

// Each test has a domain of its own, removed before and after it, and a fake clock for the
// writes that changes schedule.
class UserDefaultsTest : public ::testing::Test {
 protected:
  // The domain is built from the running test's name, so tests do not share a file. It must be set
  // before clean(), which derives the folder to delete from it.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    domain_ = QStringLiteral("com.quorvel.TavoluxTests.%1").arg(QString::fromLatin1(info->name()));
    clean();
  }
  void TearDown() override { clean(); }
  // Removes the whole folder and not just the property list, so a damaged copy set aside next to
  // it goes too. A folder that does not exist yet is no error.
  void clean() { QDir(System::defaultsFolder(domain_)).removeRecursively(); }
  // Works out the expected location without asking UserDefaults, so that filePath() can be checked
  // against it.
  QString path() const { return QDir(System::defaultsFolder(domain_)).filePath(domain_ + QStringLiteral(".plist")); }

  QString domain_;
  // Declared before the scope that refers to it: members are destroyed in reverse order, so the
  // scope ends while the clock still exists.
  FakeClock clock_;
  ScopedClock scopedClock_{clock_};
};

TEST_F(UserDefaultsTest, TypedValuesSurviveARestart) {
  // The 250 milliseconds are there to show that a date keeps its fraction of a second.
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(1650000000250, Qt::UTC);
  {
    UserDefaults d(domain_);
    EXPECT_EQ(d.filePath(), path());
    d.setBool(true, QStringLiteral("flag"));
    d.setInteger(-42, QStringLiteral("count"));
    d.setDouble(0.1, QStringLiteral("ratio"));
    d.setString(QStringLiteral("ünïcode"), QStringLiteral("name"));
    // The length is given because the first byte is zero and would otherwise end the string at
    // once.
    d.setData(QByteArray("\x00\xff", 2), QStringLiteral("bytes"));
    d.setArray({QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("list"));
    d.setDictionary({{QStringLiteral("k"), 1}}, QStringLiteral("dict"));
    d.setObject(when, QStringLiteral("when"));
    EXPECT_TRUE(d.hasUnsavedChanges());
    ASSERT_TRUE(d.synchronize());
    EXPECT_FALSE(d.hasUnsavedChanges());
    // Left unsaved after synchronize on purpose: the destructor at the end of this block has to
    // write it.
    d.setInteger(5, QStringLiteral("written at destruction"));
  }
  ASSERT_TRUE(QFile::exists(path()));
  UserDefaults fresh(domain_);
  EXPECT_TRUE(fresh.boolForKey(QStringLiteral("flag")));
  EXPECT_EQ(fresh.integerForKey(QStringLiteral("count")), -42);
  // Compared exactly, not within a tolerance, so the file must not round the number.
  EXPECT_EQ(fresh.doubleForKey(QStringLiteral("ratio")), 0.1);
  EXPECT_EQ(fresh.stringForKey(QStringLiteral("name")), QStringLiteral("ünïcode"));
  EXPECT_EQ(fresh.dataForKey(QStringLiteral("bytes")), QByteArray("\x00\xff", 2));
  EXPECT_EQ(fresh.stringArrayForKey(QStringLiteral("list")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_EQ(fresh.dictionaryForKey(QStringLiteral("dict")), (QVariantMap{{QStringLiteral("k"), 1LL}}));
  EXPECT_EQ(fresh.objectForKey(QStringLiteral("when")), QVariant(when));
  EXPECT_EQ(fresh.integerForKey(QStringLiteral("written at destruction")), 5);
}

// A lookup takes the stored value first and falls back to the registered one. The key reads 10
// while only registered, 3 once stored, still 3 after registering 12, and 12 when the stored value
// is removed.
TEST_F(UserDefaultsTest, RegisteredValuesAnswerUntilAValueIsStored) {
  UserDefaults d(domain_);
  d.registerDefaults({{QStringLiteral("numberOfUndoSteps"), 10}, {QStringLiteral("defaultFillDraw"), true}});
  EXPECT_EQ(d.integerForKey(QStringLiteral("numberOfUndoSteps")), 10);
  d.setInteger(3, QStringLiteral("numberOfUndoSteps"));
  EXPECT_EQ(d.integerForKey(QStringLiteral("numberOfUndoSteps")), 3);
  d.registerDefaults({{QStringLiteral("numberOfUndoSteps"), 12}});
  EXPECT_EQ(d.integerForKey(QStringLiteral("numberOfUndoSteps")), 3) << "a stored value overrides";
  d.removeObjectForKey(QStringLiteral("numberOfUndoSteps"));
  EXPECT_EQ(d.integerForKey(QStringLiteral("numberOfUndoSteps")), 12);
  // Stores false over a registered true, so a stored false has to count as a value and not as a
  // missing one.
  d.setBool(false, QStringLiteral("defaultFillDraw"));
  ASSERT_TRUE(d.synchronize());
  EXPECT_EQ(d.dictionaryRepresentation().value(QStringLiteral("defaultFillDraw")), false);

  UserDefaults fresh(domain_);
  EXPECT_EQ(fresh.persistentDomain(), (QVariantMap{{QStringLiteral("defaultFillDraw"), false}}))
      << "registered values are never written";
}

TEST_F(UserDefaultsTest, GettersConvertLikeThePlatform) {
  UserDefaults d(domain_);
  struct Case {
    QVariant value;
    bool asBool;
    qint64 asInteger;
    double asDouble;
    QString asString;
  };
  // Each row gives a value and what the four getters make of it. Fractions are cut towards zero,
  // so 2.7 and "1.5" give 2 and 1. Strings are read as numbers with outer spaces ignored, and
  // words give 0, though "YES" is still true. A list converts to nothing, just like a missing
  // value.
  const Case cases[] = {
      {QVariant(), false, 0, 0, QString()},
      {true, true, 1, 1, QStringLiteral("1")},
      {2.7, true, 2, 2.7, QStringLiteral("2.7")},
      {-3, true, -3, -3, QStringLiteral("-3")},
      {QStringLiteral("YES"), true, 0, 0, QStringLiteral("YES")},
      {QStringLiteral("no"), false, 0, 0, QStringLiteral("no")},
      {QStringLiteral(" 12 "), true, 12, 12, QStringLiteral(" 12 ")},
      {QStringLiteral("1.5"), true, 1, 1.5, QStringLiteral("1.5")},
      {QVariantList{1}, false, 0, 0, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.toString().toStdString());
    // All rows reuse one key, so each value replaces the one before it. The first row is an
    // invalid value and reads as if the key were absent.
    d.setObject(c.value, QStringLiteral("v"));
    EXPECT_EQ(d.boolForKey(QStringLiteral("v")), c.asBool);
    EXPECT_EQ(d.integerForKey(QStringLiteral("v")), c.asInteger);
    EXPECT_DOUBLE_EQ(d.doubleForKey(QStringLiteral("v")), c.asDouble);
    EXPECT_EQ(d.stringForKey(QStringLiteral("v")), c.asString);
  }
  // One element that is not a string makes the string array empty as a whole; it is not filtered
  // down to the strings. The plain array getter still returns both elements.
  d.setObject(QVariantList{1, QStringLiteral("x")}, QStringLiteral("mixed"));
  EXPECT_EQ(d.arrayForKey(QStringLiteral("mixed")).size(), 2);
  EXPECT_TRUE(d.stringArrayForKey(QStringLiteral("mixed")).isEmpty());
  EXPECT_TRUE(d.dictionaryForKey(QStringLiteral("mixed")).isEmpty());
  EXPECT_TRUE(d.dataForKey(QStringLiteral("mixed")).isEmpty());
}

TEST_F(UserDefaultsTest, ChangesShareOneWriteAMomentLater) {
  // Hides the fixture's clock, so the count of pending timers below covers only this test. It is
  // declared before the defaults and so outlives them.
  FakeClock clock;
  ScopedClock scoped(clock);
  UserDefaults d(domain_);
  d.setInteger(1, QStringLiteral("a"));
  d.setInteger(2, QStringLiteral("b"));
  EXPECT_FALSE(QFile::exists(path()));
  // The write is due one second after the changes: nothing is on disk at 0.5, and the next half
  // second brings it.
  clock.advance(0.5);
  EXPECT_FALSE(QFile::exists(path()));
  clock.advance(0.5);
  ASSERT_TRUE(QFile::exists(path()));
  EXPECT_FALSE(d.hasUnsavedChanges());
  // A second instance can know the value only from the file, which proves that the one write
  // carried both changes.
  EXPECT_EQ(UserDefaults(domain_).integerForKey(QStringLiteral("b")), 2);
  EXPECT_EQ(clock.pendingTimers(), 0);
}

// A refused value is logged and leaves no trace: the key stays absent and nothing is marked for
// writing.
TEST_F(UserDefaultsTest, RefusesValuesThatAreNotPropertyLists) {
  UserDefaults d(domain_);
  LogCapture log;
  d.setObject(toVariant(create<Object>()), QStringLiteral("object"));
  EXPECT_TRUE(log.contains(QStringLiteral("refused")));
  EXPECT_FALSE(d.objectForKey(QStringLiteral("object")).isValid());
  EXPECT_FALSE(d.hasUnsavedChanges());
}

TEST_F(UserDefaultsTest, ArchivedValuesAreStoredAsTheirArchive) {
  UserDefaults d(domain_);
  // The keys are numbers, which a property list dictionary cannot have, so the value has to go
  // through an archive.
  const Dictionary byNumber{{1LL, QStringLiteral("one")}, {2LL, QStringLiteral("two")}};
  ASSERT_TRUE(d.setArchivedObject(QVariant::fromValue(byNumber), QStringLiteral("archived")));
  // The plain getter sees only the archive's bytes; decoding is left to archivedObjectForKey.
  EXPECT_EQ(d.objectForKey(QStringLiteral("archived")).metaType().id(), QMetaType::QByteArray);
  QString error;
  EXPECT_EQ(d.archivedObjectForKey(QStringLiteral("archived"), {}, &error).value<Dictionary>(), byNumber);
  d.setData("not an archive", QStringLiteral("bad"));
  EXPECT_FALSE(d.archivedObjectForKey(QStringLiteral("bad"), {}, &error).isValid());
  EXPECT_FALSE(error.isEmpty());
  // The error text still holds the message from the bad archive, so this also checks that the call
  // clears it. A missing key gives no value but is not an error.
  EXPECT_FALSE(d.archivedObjectForKey(QStringLiteral("missing"), {}, &error).isValid());
  EXPECT_TRUE(error.isEmpty());
}

TEST_F(UserDefaultsTest, ADamagedFileIsSetAsideNotOverwritten) {
  // The fixture removed the folder, so it must be made again before a file can be opened in it.
  ASSERT_TRUE(System::ensureFolder(System::defaultsFolder(domain_)));
  QFile file(path());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("bplist00 damaged beyond repair");
  file.close();
  LogCapture log;
  // Loading happens in the constructor: it logs the failure and starts with an empty domain
  // instead of failing.
  UserDefaults d(domain_);
  EXPECT_TRUE(log.contains(QStringLiteral("could not be read")));
  EXPECT_TRUE(d.persistentDomain().isEmpty());
  d.setString(QStringLiteral("new"), QStringLiteral("key"));
  ASSERT_TRUE(d.synchronize());
  // The unreadable bytes must be found unchanged under the added suffix, while the normal path
  // holds a new file with the new key.
  QFile aside(path() + QStringLiteral(".damaged"));
  ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
  EXPECT_EQ(aside.readAll(), QByteArray("bplist00 damaged beyond repair"));
  EXPECT_EQ(UserDefaults(domain_).stringForKey(QStringLiteral("key")), QStringLiteral("new"));
}

// Runs only as the child process of the next test: sets values and ends without writing them
// itself, so that only the exit hook can save them.
TEST(UserDefaultsChild, SetsValuesAndExits) {
  // In an ordinary run the variable is not set and the test skips itself; only the parent test
  // below supplies a domain.
  const QString domain = qEnvironmentVariable(kChildDomainVariable);
  if (domain.isEmpty()) GTEST_SKIP() << "runs as the child process of SurvivesTheEndOfTheProcess";
  FakeClock clock;  // the scheduled write never comes
  ScopedClock scoped(clock);
  static UserDefaults* d = new UserDefaults(domain);  // never destroyed, never synchronised
  d->setString(QStringLiteral("set by the child"), QStringLiteral("greeting"));
  d->setInteger(7, QStringLiteral("number"));
}

TEST_F(UserDefaultsTest, SurvivesTheEndOfTheProcess) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Set in a copy of the environment, so the variable reaches the child but not the other tests of
  // this process.
  env.insert(QString::fromLatin1(kChildDomainVariable), domain_);
  child.setProcessEnvironment(env);
  // The filter matches the child test's suite only, so the child does not start a child of its
  // own.
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=UserDefaultsChild.*")});
  ASSERT_TRUE(child.waitForFinished(60000));
  // A skipped test also exits with 0, so this alone does not show that the child stored anything;
  // the values read below do.
  ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
  UserDefaults fresh(domain_);
  EXPECT_EQ(fresh.stringForKey(QStringLiteral("greeting")), QStringLiteral("set by the child"));
  EXPECT_EQ(fresh.integerForKey(QStringLiteral("number")), 7);
}

// Collects the notices of one key path.
struct Notices {
  // One announcement: prior tells whether it came before the change or after it.
  struct Notice {
    bool prior;
    QVariant oldValue, newValue;
  };
  QList<Notice> list;
  void observe(Object& target, const QString& keyPath) {
    // Asking for prior notices doubles them: each change appends one entry before it and one after
    // it. The handler captures this object, so it must stay in place until the observer is
    // removed.
    target.addObserver(this, keyPath, ObservingOld | ObservingNew | ObservingPrior, nullptr,
                       [this](const QString&, Object*, const KeyValueChange& c, void*) {
                         list.append({c.isPrior, c.oldValue, c.newValue});
                       });
  }
};

TEST_F(UserDefaultsTest, ValuesKeyPathsAreObservable) {
  UserDefaults d(domain_);
  // The controller is given a plain pointer to the defaults, which are declared first and so are
  // destroyed after it.
  auto controller = alloc<UserDefaultsController>();
  controller->initWithDefaults(&d, {{QStringLiteral("numberOfUndoSteps"), 10}});
  const QString path = QStringLiteral("values.numberOfUndoSteps");
  EXPECT_EQ(controller->valueForKeyPath(path), 10LL);
  EXPECT_EQ(d.integerForKey(QStringLiteral("numberOfUndoSteps")), 10) << "initial values reach the defaults too";

  Notices notices;
  notices.observe(*controller, path);
  controller->setValueForKeyPath(20, path);
  EXPECT_EQ(d.integerForKey(QStringLiteral("numberOfUndoSteps")), 20);
  // One change from 10 to 20: the first notice is the prior one with the old value, the second
  // carries the new one.
  ASSERT_EQ(notices.list.size(), 2);
  EXPECT_TRUE(notices.list[0].prior);
  EXPECT_EQ(notices.list[0].oldValue, 10LL);
  EXPECT_FALSE(notices.list[1].prior);
  EXPECT_EQ(notices.list[1].newValue, 20LL);

  notices.list.clear();
  d.setInteger(30, QStringLiteral("numberOfUndoSteps"));
  ASSERT_EQ(notices.list.size(), 2) << "a change through the defaults reaches values. observers";
  EXPECT_EQ(notices.list[1].oldValue, 20LL);
  EXPECT_EQ(notices.list[1].newValue, 30LL);

  notices.list.clear();
  // Goes back to the initial 10 given to the controller, not to the 20 that was set before 30.
  controller->revertToInitialValues();
  ASSERT_EQ(notices.list.size(), 2);
  EXPECT_EQ(notices.list[1].newValue, 10LL);

  notices.list.clear();
  // A change on another thread is stored there, but its notices wait for the main thread's event
  // loop. After the join the list is therefore still empty, and draining the events delivers both.
  std::thread worker([&d] { d.setInteger(40, QStringLiteral("numberOfUndoSteps")); });
  worker.join();
  EXPECT_TRUE(notices.list.isEmpty()) << "notices run on the main thread";
  test::drainEvents();
  ASSERT_EQ(notices.list.size(), 2);
  EXPECT_EQ(notices.list[1].newValue, 40LL);

  // The controller outlives the notices, which were declared later, so the observer has to be
  // taken off here.
  controller->removeObserver(&notices, path);
}

TEST(UserDefaultsShared, StandardDomainIsTheProgramsOwn) {
  const auto& shared = UserDefaultsController::sharedUserDefaultsController();
  ASSERT_TRUE(shared);
  // Compares addresses: the shared controller must work on the standard defaults object itself,
  // not on a second instance of the same domain.
  EXPECT_EQ(shared->defaults(), &UserDefaults::standardUserDefaults());
  EXPECT_EQ(UserDefaults::standardUserDefaults().domain(), QStringLiteral("com.quorvel.Tavolux"));
  EXPECT_TRUE(UserDefaults::standardUserDefaults().filePath().endsWith(
      QStringLiteral("com.quorvel.Tavolux/com.quorvel.Tavolux.plist")));
  EXPECT_EQ(shared, UserDefaultsController::sharedUserDefaultsController());
}


// Two programs sharing a domain: each one's synchronize takes in what the other wrote, except
// for the keys it changed itself, and nobody's change is lost.
TEST_F(UserDefaultsTest, SynchronizeTakesInWhatAnotherProgramWrote) {
  UserDefaults mine(domain_);
  UserDefaults theirs(domain_);  // loaded before anything was written, like a second process
  mine.setString(QStringLiteral("mine"), QStringLiteral("session_id"));
  mine.setInteger(1, QStringLiteral("shared"));
  ASSERT_TRUE(mine.synchronize());

  QStringList announced;
  // Handlers are called before and after a change; counting only the later call lists each change
  // once.
  theirs.addChangeHandler(this, [&](const QString& key, bool prior) {
    if (!prior) announced << key;
  });
  theirs.setInteger(2, QStringLiteral("shared"));  // changed here: wins over the file
  theirs.setBool(true, QStringLiteral("theirs"));
  // Merges the file into memory before writing: session_id is taken in, while shared stays 2
  // against the file's 1 because it was changed here. A key taken in this way is announced like
  // any other change.
  ASSERT_TRUE(theirs.synchronize());
  EXPECT_EQ(theirs.stringForKey(QStringLiteral("session_id")), QStringLiteral("mine"));
  EXPECT_EQ(theirs.integerForKey(QStringLiteral("shared")), 2);
  EXPECT_TRUE(announced.contains(QStringLiteral("session_id")));
  // The handler refers to a local list, so it is removed as soon as the checks on that list are
  // done.
  theirs.removeChangeHandlers(this);

  mine.removeObjectForKey(QStringLiteral("session_id"));
  ASSERT_TRUE(mine.synchronize());  // without changes of its own it still reads
  EXPECT_TRUE(mine.boolForKey(QStringLiteral("theirs")));
  // This instance once set 1, but that change was saved by its first synchronize and no longer
  // counts as its own, so the file's 2 replaces it.
  EXPECT_EQ(mine.integerForKey(QStringLiteral("shared")), 2);
  EXPECT_FALSE(mine.objectForKey(QStringLiteral("session_id")).isValid());

  // The key is gone from the file and was not changed here since the last synchronize, so it is
  // dropped and not written back.
  ASSERT_TRUE(theirs.synchronize());
  EXPECT_FALSE(theirs.objectForKey(QStringLiteral("session_id")).isValid()) << "a removal elsewhere reaches it";
  UserDefaults fresh(domain_);
  EXPECT_EQ(fresh.persistentDomain(), (QVariantMap{{QStringLiteral("shared"), 2LL}, {QStringLiteral("theirs"), true}}));
}

}  // namespace
}  // namespace tvx
