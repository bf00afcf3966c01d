// Preparing a recording from the record request: the capture width, the mode, the recorders
// and the ones the real start waits for, the overlays, and the requests that are refused.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "clips/MouseVisualization.h"
#include "frontend/hotkeys/RecordRequest.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"
#include "recorder/RecordingPlan.h"

namespace tvx::recorder {
namespace {

namespace K = RecordRequestKey;
using R = PlannedRecorder;

Screen screenOf(double w, double h) {
  Screen s;
  s.frame = QRectF(0, 0, w, h);
  s.serverFrame = QRect(0, 0, int(w), int(h));
  s.isMain = true;
  return s;
}

struct RecordingPlanTest : ::testing::Test {
  QString domain = QStringLiteral("com.quorvel.TavoluxTests.RecordingPlan");
  std::unique_ptr<UserDefaults> defaults;
  QVariantMap request;
  void SetUp() override {
    QDir(System::defaultsFolder(domain)).removeRecursively();
    defaults = std::make_unique<UserDefaults>(domain);
    defaults->registerDefaults(MouseVisualization::clickPreferenceInitialValues());
    defaults->registerDefaults({{QStringLiteral("maximumRecordingFrameRate"), 30.0}});
    RecordRequestInputs in;
    in.tavoluxState = 1;
    in.captureRect = QRectF(100, 100, 640, 480);
    in.screens = {screenOf(1440, 900)};
    in.date = QDateTime(QDate(2011, 5, 17), QTime(14, 3, 9));
    in.recordingsFolder = QStringLiteral("/movies");
    in.fileExists = [](const QString&) { return false; };
    request = buildRecordRequest(*defaults, in).request;
    ASSERT_FALSE(request.isEmpty());
  }
  void TearDown() override {
    defaults.reset();
    QDir(System::defaultsFolder(domain)).removeRecursively();
  }
  QVariantMap with(int mode, QRectF rect, bool showArea = true) {
    QVariantMap m = request;
    m.insert(K::recordMode, QVariant::fromValue<qint32>(mode));
    m.insert(K::recordRect, QVariant::fromValue(QList<double>{rect.x(), rect.y(), rect.width(), rect.height()}));
    m.insert(K::showRecordArea, showArea);
    return m;
  }
};

TEST(RecordingWidth, RoundsUpToSixteenWithinTheScreen) {
  const struct {
    double width, screen, expected;
  } cases[] = {{1001, 1440, 1008}, {1439, 1440, 1440}, {1440, 1440, 1440}, {1430, 1436, 1436},
               {640, 1440, 640},   {1.5, 1440, 16},    {1366, 1366, 1366}};
  for (const auto& c : cases) EXPECT_EQ(widenedWidth(c.width, c.screen), c.expected) << c.width << " on " << c.screen;
}

TEST_F(RecordingPlanTest, ModesWidthsRecordersAndOverlays) {
  const struct {
    const char* name;
    int mode;
    QRectF rect;
    bool showArea;
    int plannedMode;
    double width;
    bool frame, reader, followLocked;
  } cases[] = {
      {"fixed 1001", 2, {50, 60, 1001, 500}, true, 2, 1008, true, false, true},
      {"fixed 1439", 2, {0, 0, 1439, 500}, true, 2, 1440, true, false, true},
      {"full screen 1366", 0, {0, 0, 1366, 768}, true, 0, 1366, false, true, true},
      {"window with frame asked", 1, {10, 10, 1001, 300}, true, 1, 1008, false, false, true},
      {"mouse area without frame", 3, {10, 10, 640, 480}, false, 3, 640, false, false, false},
      {"mouse area with frame", 3, {10, 10, 640, 480}, true, 3, 640, true, false, false},
      {"unknown mode", 7, {10, 10, 1001, 480}, true, 2, 1008, false, false, true},
  };
  for (const auto& c : cases) {
    QString error;
    const auto plan = planRecording(with(c.mode, c.rect, c.showArea), {screenOf(c.mode == 0 ? 1366 : 1440, 900)}, &error);
    ASSERT_TRUE(plan) << c.name << ": " << error.toStdString();
    EXPECT_EQ(plan->mode, c.plannedMode) << c.name;
    EXPECT_EQ(plan->recordRect, QRectF(c.rect.topLeft(), QSizeF(c.width, c.rect.height()))) << c.name;
    EXPECT_EQ(plan->originalRecordSize, c.rect.size()) << c.name;
    EXPECT_EQ(plan->showFrame, c.frame) << c.name;
    EXPECT_EQ(plan->frontWindowReader, c.reader) << c.name;
    EXPECT_EQ(plan->mouseFollowLocked, c.followLocked) << c.name;
  }
}

TEST_F(RecordingPlanTest, RecordersInOrderAndThePendingSetWithoutTheChapterMarks) {
  QVariantMap m = with(2, {0, 0, 640, 480});
  m.insert(K::recordISight, false);
  auto plan = planRecording(m, {screenOf(1440, 900)}, nullptr);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->recorders, (QList<R>{R::Screen, R::ChapterMark, R::Mouse}));
  EXPECT_EQ(plan->pending, (QList<R>{R::Screen, R::Mouse}));
  m.insert(K::recordISight, true);
  plan = planRecording(m, {screenOf(1440, 900)}, nullptr);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->recorders, (QList<R>{R::Screen, R::ChapterMark, R::Mouse, R::Camera}));
  EXPECT_EQ(plan->pending, (QList<R>{R::Screen, R::Mouse, R::Camera}));
}

TEST_F(RecordingPlanTest, EitherDesktopBoxAsksForTheCoverWhichHidesBoth) {
  const struct {
    bool background, icons, cover;
  } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "background " << c.background << ", icons " << c.icons);
    QVariantMap m = with(2, {0, 0, 640, 480});
    m.insert(K::hideDesktop, c.background);
    m.insert(K::hideDesktopIcons, c.icons);
    const auto plan = planRecording(m, {screenOf(1440, 900)}, nullptr);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->desktopCover, c.cover);
  }
}

TEST_F(RecordingPlanTest, RefusedRequestsNameTheirKey) {
  const struct {
    const char* name;
    std::function<void(QVariantMap&)> change;
    int screens;
    const char* errorStart;
  } cases[] = {
      {"missing path", [](QVariantMap& m) { m.remove(K::path); }, 1, "path"},
      {"mistyped frame rate", [](QVariantMap& m) { m.insert(K::frameRate, QStringLiteral("30")); }, 1, "frameRate"},
      {"mode as text", [](QVariantMap& m) { m.insert(K::recordMode, QStringLiteral("2")); }, 1, "recordMode"},
      {"screen out of range", [](QVariantMap& m) { m.insert(K::recordScreenIndex, QVariant::fromValue<qint32>(1)); }, 1,
       "recordScreenIndex"},
      {"no screen", [](QVariantMap&) {}, 0, "recordScreenIndex"},
  };
  for (const auto& c : cases) {
    QVariantMap m = request;
    c.change(m);
    QList<Screen> screens;
    for (int i = 0; i < c.screens; ++i) screens.append(screenOf(1440, 900));
    QString error;
    EXPECT_FALSE(planRecording(m, screens, &error)) << c.name;
    EXPECT_TRUE(error.startsWith(QLatin1String(c.errorStart))) << c.name << ": " << error.toStdString();
  }
}

TEST(RecordingPathTest, OnlyAMovFileDirectlyInTheRecordingsFolder) {
  QTemporaryDir dir;
  const QString folder = dir.filePath("Tavolux");
  ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
  ASSERT_TRUE(QFile::link(folder, dir.filePath("link")));
  const struct {
    QString path;
    bool ok;
  } cases[] = {
      {folder + "/Recording 1.mov", true},
      {dir.filePath("link") + "/Recording 1.mov", true},  // the folder reached through a link
      {folder + "/sub/Recording.mov", false},
      {folder + "/../Recording.mov", false},
      {folder + "/./Recording.mov", false},
      {folder + "/sub/../Recording.mov", false},  // climbs out of wherever "sub" leads
      {folder + QStringLiteral("/nul") + QChar(0) + QStringLiteral(".mov"), false},
      {dir.filePath("Recording.mov"), false},
      {folder + "/Recording.mp4", false},
      {folder + "/.mov", false},
      {folder + "/", false},
      {"Recording.mov", false},
      {"", false},
  };
  for (const auto& c : cases) {
    QString error;
    EXPECT_EQ(isRecordingPath(c.path, folder, &error), c.ok) << c.path.toStdString();
    if (!c.ok) {
      EXPECT_TRUE(error.startsWith("path")) << c.path.toStdString();
    }
  }
}

TEST(RecordingPathTest, TheMovieIsANewFileAndNeverFollowsALink) {
  QTemporaryDir dir;
  const QString folder = dir.path();
  QString error;
  auto movie = createRecordingMovie(folder + "/New.mov", folder, &error);
  ASSERT_TRUE(movie) << error.toStdString();
  movie.reset();
  EXPECT_TRUE(QFileInfo::exists(folder + "/New.mov"));

  // Something already there: refused, left as it was.
  QFile existing(folder + "/Old.mov");
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("keep");
  existing.close();
  ASSERT_TRUE(QFile::link(dir.filePath("elsewhere.txt"), folder + "/Link.mov"));
  for (const char* name : {"/Old.mov", "/Link.mov"}) {
    EXPECT_FALSE(createRecordingMovie(folder + name, folder, &error)) << name;
    EXPECT_TRUE(error.startsWith("path")) << error.toStdString();
  }
  QFile back(folder + "/Old.mov");
  ASSERT_TRUE(back.open(QIODevice::ReadOnly));
  EXPECT_EQ(back.readAll(), QByteArray("keep"));
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("elsewhere.txt")));  // the link's target was not made

  // Outside the folder: nothing is made.
  QTemporaryDir other;
  EXPECT_FALSE(createRecordingMovie(other.filePath("Away.mov"), folder, &error));
  EXPECT_FALSE(QFileInfo::exists(other.filePath("Away.mov")));
}

// The escapes of a path checked as text: ".." after a link to another folder would climb into
// that folder's parent, and a NUL would cut the name short. Neither makes any file.
TEST(RecordingPathTest, APathThatWouldEscapeMakesNoFile) {
  QTemporaryDir dir;
  const QString folder = dir.filePath("Tavolux");
  const QString away = dir.filePath("away/inner");
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(QDir().mkpath(away));
  ASSERT_TRUE(QFile::link(away, folder + "/out"));
  const QString paths[] = {folder + "/out/../s.mov", folder + QStringLiteral("/nul") + QChar(0) + QStringLiteral(".mov"),
                           folder + "/out/s.mov"};
  for (const QString& path : paths) {
    QString error;
    EXPECT_FALSE(createRecordingMovie(path, folder, &error, true));
    EXPECT_TRUE(error.startsWith("path")) << error.toStdString();
  }
  EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"out"});
  EXPECT_EQ(QDir(dir.filePath("away")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"inner"});
  EXPECT_TRUE(QDir(away).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  // The folder reached through a link of its own is the folder: the movie and its journal are
  // made in it.
  ASSERT_TRUE(QFile::link(folder, dir.filePath("alias")));
  QString error;
  auto movie = createRecordingMovie(dir.filePath("alias/t.mov"), folder, &error, true);
  ASSERT_TRUE(movie) << error.toStdString();
  EXPECT_TRUE(QFileInfo::exists(folder + "/.t.mov.journal"));
  movie->abandon();
  EXPECT_FALSE(QFileInfo::exists(folder + "/.t.mov.journal"));
}

}  // namespace
}  // namespace tvx::recorder
