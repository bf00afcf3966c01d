// The initial values of the GUI program's settings and the update-channel adjustment, over
// starts of the program on one private defaults domain.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFont>

#include "frontend/UserDefaultsInitialValues.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/UserDefaultsController.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsCodecs.h"

namespace tvx {
namespace {

const QString kBeta = QStringLiteral("acceptBetaUpdates");
const QString kProgramBeta = QStringLiteral("TVLX2BetaUpdates");
const QString kDeveloper = QStringLiteral("acceptQuorvelDeveloperUpdates");

// Plays several starts of the program on one defaults domain. Calling start again within a test
// acts as a restart: what the last run stored is written out and read back by new objects.
class UserDefaultsInitialValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    domain_ = QStringLiteral("com.quorvel.TavoluxTests.InitialValues.%1").arg(QString::fromLatin1(info->name()));
    // The domain is named after the test, so tests do not see each other's values. Clearing it
    // here as well removes what a run that broke off may have left.
    QDir(System::defaultsFolder(domain_)).removeRecursively();
  }
  void TearDown() override {
    // The defaults must be written and closed before the folder goes, otherwise the write would
    // come after the removal.
    stop();
    QDir(System::defaultsFolder(domain_)).removeRecursively();
  }
  // One start of the program: its defaults read from the file, the class initialisation run.
  void start() {
    // The previous run has to reach the file before the new defaults object reads it.
    stop();
    defaults_ = std::make_unique<UserDefaults>(domain_);
    controller_ = alloc<UserDefaultsController>();
    controller_->initWithDefaults(defaults_.get());
    applyUserDefaultsInitialValues(*controller_);
  }
  void stop() {
    // The controller was given a plain pointer to the defaults, so it is let go first. Then the
    // values are written and the object is freed. The check covers the first start, when there are
    // no defaults yet.
    controller_ = {};
    if (defaults_) defaults_->synchronize();
    defaults_.reset();
  }
  // Looks only at what is stored in the domain, so an initial value does not show up here. An
  // invalid result means that the key is absent.
  QVariant stored(const QString& key) const { return defaults_->persistentDomain().value(key); }
  QVariant throughController(const QString& key) const {
    // Reads as the interface does, through the values key path, where the initial value stands in
    // for a key that is not stored.
    return controller_->valueForKeyPath(QStringLiteral("values.") + key);
  }

  QString domain_;
  std::unique_ptr<UserDefaults> defaults_;
  Ref<UserDefaultsController> controller_;
};

TEST_F(UserDefaultsInitialValuesTest, FreshUserOverTwoStarts) {
  start();
  EXPECT_EQ(stored(kBeta), QVariant(true));
  EXPECT_EQ(stored(kProgramBeta), QVariant(true));
  EXPECT_FALSE(stored(kDeveloper).isValid()) << "the first start leaves developer updates alone";

  defaults_->setBool(true, kDeveloper);
  // On this second start the program flag is already stored as on, and the developer flag just set
  // to true is turned off.
  start();
  EXPECT_EQ(stored(kBeta), QVariant(true));
  EXPECT_EQ(stored(kProgramBeta), QVariant(true));
  EXPECT_EQ(stored(kDeveloper), QVariant(false)) << "every later start turns developer updates off";
}

TEST_F(UserDefaultsInitialValuesTest, UpdateChannelFlagsFromWhatIsStored) {
  struct Case {
    const char* name;
    QVariant beta, programBeta, developer;           // stored before the start; invalid = absent
    bool betaAfter, programBetaAfter;
    QVariant developerAfter;
  };
  // A beta flag that is off is switched on again, together with the program flag. With beta on, an
  // absent program flag becomes off, and one that is off stays so. The developer flag changes only
  // in the second row, where the program flag was stored as on.
  const Case cases[] = {
      {"beta switched off, program flag absent", false, {}, true, true, true, true},
      {"beta switched off by a beta user", false, true, true, true, true, false},
      {"beta on, program flag absent", true, {}, false, true, false, false},
      {"beta on, program flag off", true, false, {}, true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This start only opens the defaults. All three keys are then overwritten or removed, so
    // neither its own changes nor the previous row's reach the start being tested.
    start();
    for (const auto& [key, value] : {std::pair{kBeta, c.beta}, {kProgramBeta, c.programBeta}, {kDeveloper, c.developer}})
      defaults_->setObject(value, key);  // a null value removes the key
    start();
    EXPECT_EQ(defaults_->boolForKey(kBeta), c.betaAfter);
    EXPECT_EQ(stored(kProgramBeta).toBool(), c.programBetaAfter);
    EXPECT_EQ(stored(kDeveloper), c.developerAfter);
  }
}

TEST_F(UserDefaultsInitialValuesTest, InitialValuesApplyThroughTheControllerOnly) {
  start();
  const QString rate = QStringLiteral("maximumRecordingFrameRate");
  const QVariant initial = throughController(rate);
  EXPECT_FLOAT_EQ(initial.toFloat(), 25.0f);
  // An absent value converts to 0, while the controller reports 25 for the same key.
  EXPECT_FLOAT_EQ(stored(rate).toFloat(), 0.0f) << "nothing is stored until the user changes it";

  // Setting through the controller stores the value, so after the restart 12.5 comes from the file
  // and takes precedence over the initial 25.
  controller_->setValueForKeyPath(12.5f, QStringLiteral("values.") + rate);
  start();
  EXPECT_FLOAT_EQ(stored(rate).toFloat(), 12.5f);
  EXPECT_FLOAT_EQ(throughController(rate).toFloat(), 12.5f);

  // Each group of the table, spot-checked through the controller.
  EXPECT_EQ(throughController(QStringLiteral("numberOfUndoSteps")).toInt(), 10);
  EXPECT_EQ(throughController(QStringLiteral("defaultFillDraw")), QVariant(true));
  EXPECT_FLOAT_EQ(throughController(QStringLiteral("defaultShadowAngle")).toFloat(), 180.0f);
  EXPECT_EQ(throughController(QStringLiteral("captureMousePointer")), QVariant(true));
  EXPECT_EQ(throughController(QStringLiteral("visualizeMouseClicks")), QVariant(true)) << "the click keys join the table";
}

TEST_F(UserDefaultsInitialValuesTest, ColoursAndTheFontAreKeyedArchivesAndTheDesktopColourIsNonKeyed) {
  start();
  // The codecs have to be registered before the archives below are read back as Color and QFont
  // values.
  registerGraphicsValueCodecs();
  const auto colour = [this](const char* key) {
    const QVariant v = defaults_->archivedObjectForKey(QLatin1String(key), {});
    // The type is checked as well, because value<Color>() on some other type would quietly give a
    // default colour.
    EXPECT_EQ(v.metaType(), QMetaType::fromType<Color>()) << key;
    return v.value<Color>().toQColor();
  };
  const QByteArray desktop = throughController(QStringLiteral("desktopBackgroundColor")).toByteArray();
  // This colour is compared as raw bytes and decoded with its own function, not with the keyed
  // reader used for the other colours.
  EXPECT_EQ(desktop, nonKeyedArchivedColor(Color::blackColor()));
  EXPECT_EQ(unarchivedColor(desktop).toQColor(), QColor(Qt::black));
  EXPECT_NEAR(colour("defaultFillColor").greenF(), 0.5, 0.01);
  EXPECT_EQ(colour("defaultFrameColor"), QColor(Qt::blue));
  EXPECT_EQ(colour("mouseColorRight"), QColor(Qt::red));
  const QVariant font = defaults_->archivedObjectForKey(QStringLiteral("mouseFont"), {});
  ASSERT_EQ(font.metaType(), QMetaType::fromType<QFont>());
  EXPECT_DOUBLE_EQ(font.value<QFont>().pointSizeF(), 14.0);
  EXPECT_FALSE(stored(QStringLiteral("desktopBackgroundColor")).isValid());
}

TEST_F(UserDefaultsInitialValuesTest, UnreadableDefaultsFileStartsWithTheInitialValues) {
  QDir().mkpath(System::defaultsFolder(domain_));
  {
    // This object is needed only to learn the path of the file. The block ends before the start,
    // so the written bytes are flushed and closed by then.
    UserDefaults probe(domain_);
    QFile file(probe.filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The content opens with the signature of a binary property list, but what follows cannot be
    // parsed as one.
    file.write("bplist00 not a property list");
  }
  // The capture must be in place before the start, since the file is read there. Exactly one line
  // is expected, and the start then goes on as for a new user, with the beta flag stored as on.
  LogCapture log;
  start();
  EXPECT_EQ(log.lines().size(), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
  EXPECT_FLOAT_EQ(throughController(QStringLiteral("maximumRecordingFrameRate")).toFloat(), 25.0f);
  EXPECT_EQ(stored(kBeta), QVariant(true));
}

}  // namespace
}  // namespace tvx
