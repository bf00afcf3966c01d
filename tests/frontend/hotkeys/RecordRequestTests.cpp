// The record request: the builder's rules over a defaults snapshot, and the recorder's decoder.

#include <gtest/gtest.h>

#include <QDir>
#include <QTimeZone>

#include "audio/AudioDevice.h"
#include "clips/MouseVisualization.h"
#include "frontend/hotkeys/RecordRequest.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx {
namespace {

namespace K = RecordRequestKey;

// Builds record requests from a prepared defaults store and a set of inputs, then feeds such
// requests to the decoder. The fixture starts every test from inputs that give a valid request; a
// test changes a few of them and builds again, since each build reads the current store and
// inputs. The builder tests check the derived values, such as mode, geometry, time limit and movie
// path. The decoder tests take a good request, damage one entry at a time and expect an error that
// begins with the name of that entry.
Screen screenAt(const QRectF& frame, bool isMain) {
  Screen s;
  s.frame = frame;
  s.isMain = isMain;
  return s;
}

class RecordRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    domain_ = QStringLiteral("com.quorvel.TavoluxTests.RecordRequest.%1").arg(QString::fromLatin1(info->name()));
    QDir(System::defaultsFolder(domain_)).removeRecursively();
    defaults_ = std::make_unique<UserDefaults>(domain_);
    // Registered values are fallbacks: a test that sets the same key, as with the frame rate, gets
    // its own value instead.
    defaults_->registerDefaults(MouseVisualization::clickPreferenceInitialValues());
    defaults_->registerDefaults({{QStringLiteral("maximumRecordingFrameRate"), 30.0},
                                 {QStringLiteral("cameraTransparency"), 1.0},
                                 {QStringLiteral("captureMousePointer"), true}});
    // State 1 is one of the states that yield a request; with 0 the map would be empty and most
    // tests would have nothing to check.
    in_.tavoluxState = 1;
    in_.captureRect = QRectF(100, 100, 640, 480);
    in_.screens = {screenAt(QRectF(0, 0, 1440, 900), true)};
    // The order matters, as the builder assigns the combinations by position: the first, 35,
    // becomes "pause" and the last, 40, becomes "chapterMark".
    in_.hotKeys = {{35, 0x1800}, {8, 0x1800}, {37, 0x1800}, {40, 0x1800}};
    in_.date = QDateTime(QDate(2011, 5, 17), QTime(14, 3, 9));
    in_.recordingsFolder = QStringLiteral("/movies");
    // Reports every path as free, so the plain dated name is used unless a test replaces this
    // function.
    in_.fileExists = [](const QString&) { return false; };
  }
  void TearDown() override {
    defaults_.reset();
    QDir(System::defaultsFolder(domain_)).removeRecursively();
  }
  RecordRequestBuild build() { return buildRecordRequest(*defaults_, in_); }
  QVariantMap request() { return build().request; }
  // A missing key or another type gives an empty list here, so the comparison fails with a
  // readable message and nothing crashes.
  static QList<double> list(const QVariant& v) { return v.value<QList<double>>(); }

  QString domain_;
  std::unique_ptr<UserDefaults> defaults_;
  RecordRequestInputs in_;
};

TEST_F(RecordRequestTest, ModeComesFromTheStateAndOtherStatesBuildNothing) {
  // State and mode are numbered differently: 1 gives 2, 2 gives 0, 4 gives 1, and only 3 keeps its
  // number. States outside 1 to 4 give no mode and an empty request.
  const std::pair<int, std::optional<qint32>> cases[] = {{0, {}}, {1, 2}, {2, 0}, {3, 3}, {4, 1}, {5, {}}, {-1, {}}};
  for (const auto& [state, mode] : cases) {
    in_.tavoluxState = state;
    const RecordRequestBuild b = build();
    EXPECT_EQ(b.recordMode, mode) << "state " << state;
    if (mode)
      EXPECT_EQ(b.request.value(K::recordMode), QVariant(*mode));
    else
      EXPECT_TRUE(b.request.isEmpty());
  }
}

TEST_F(RecordRequestTest, RectangleAndScreenRules) {
  const Screen main = screenAt(QRectF(0, 0, 1440, 900), true);
  const Screen second = screenAt(QRectF(1440, 0, 1280, 1024), false);
  struct Case {
    const char* what;
    int state;
    QList<Screen> screens;
    int index;
    QList<double> rect;
    qint32 sentIndex;
  } cases[] = {
      {"fixed area on the second screen", 1, {main, second}, 1, {1540, 100, 640, 480}, 1},
      {"fixed area on the main screen", 1, {main, second}, 0, {100, 100, 640, 480}, 0},
      {"full screen takes the screen's frame", 2, {main, second}, 1, {1440, 0, 1280, 1024}, 1},
      {"an index beyond the screens is 0", 2, {main}, 2, {0, 0, 1440, 900}, 0},
      {"a negative index is 0", 2, {main, second}, -1, {0, 0, 1440, 900}, 0},
  };
  // The fixed area is relative to the chosen screen, so its x of 100 on the screen starting at
  // 1440 is sent as 1540. In full screen the capture rectangle is ignored. An index out of range
  // is replaced by 0 in the request as well, so the rectangle and the index sent always agree.
  for (const Case& c : cases) {
    in_.tavoluxState = c.state;
    in_.screens = c.screens;
    in_.lastSelectedScreenIndex = c.index;
    const QVariantMap r = request();
    EXPECT_EQ(list(r.value(K::recordRect)), c.rect) << c.what;
    EXPECT_EQ(r.value(K::recordScreenIndex), QVariant(c.sentIndex)) << c.what;
  }
}

TEST_F(RecordRequestTest, CameraSizeAndPosition) {
  struct Case {
    const char* what;
    QSizeF record;
    QVariant storedSize;
    QSizeF camera;
  } sizes[] = {
      {"absent size on 1280 x 800", {1280, 800}, {}, {128, 96}},
      {"size 2 on 1280 x 800", {1280, 800}, 2, {320, 240}},
      {"size 0 on 200 x 100: the box", {200, 100}, 0, {80, 60}},
      {"size 1 on 1280 x 800", {1280, 800}, 1, {224, 168}},
      // sw = 200, box 200 x 150, taller than the movie: scaled to 100 high, 4:3 kept.
      {"a box taller than the rectangle fits inside it", {200, 100}, 2, {float(200 * (100.0f / 150.0f)), 100}},
  };
  for (const Case& c : sizes) {
    // The store lives through the whole loop, so a row without a size removes the key; otherwise
    // the result would depend on the order of the rows.
    if (c.storedSize.isValid())
      defaults_->setObject(c.storedSize, QStringLiteral("iSightSize"));
    else
      defaults_->removeObjectForKey(QStringLiteral("iSightSize"));
    const QSizeF s = cameraSize(c.record, defaults_->integerForKey(QStringLiteral("iSightSize")));
    // Compared as floats, because scaling by 100 / 150 has no exact value: the last row expects a
    // width of about 133.33.
    EXPECT_FLOAT_EQ(float(s.width()), float(c.camera.width())) << c.what;
    EXPECT_FLOAT_EQ(float(s.height()), float(c.camera.height())) << c.what;
  }

  struct Pos {
    qint64 x, y;
    QPointF at;
  } places[] = {{0, 0, {5, 499}}, {1, 1, {336, 252}}, {2, 2, {667, 5}}, {7, 7, {5, 5}}};
  // With 5 points of margin, x goes from left to right: 0 gives 5, 1 gives (800 - 128) / 2 = 336
  // and 2 gives 800 - 128 - 5 = 667. For y, 0 is the far end, 600 - 96 - 5 = 499, and 2 gives 5.
  // An unknown value such as 7 falls back to 5 on both axes.
  for (const Pos& p : places)
    EXPECT_EQ(cameraPosition({800, 600}, {128, 96}, p.x, p.y), p.at) << p.x << "," << p.y;
  // A picture as large as the movie sits at the corner, not 5 points outside it.
  EXPECT_EQ(cameraPosition({200, 150}, {200, 150}, 2, 0), QPointF(0, 0));

  // In the request: with the camera off the position is (5, 5); the size is there either way.
  in_.captureRect = QRectF(0, 0, 800, 600);
  // Back to the absent size, since the loop above left a 2 in the store.
  defaults_->removeObjectForKey(QStringLiteral("iSightSize"));
  QVariantMap r = request();
  EXPECT_EQ(list(r.value(K::iSightPosition)), (QList<double>{5, 5}));
  EXPECT_EQ(list(r.value(K::iSightSize)), (QList<double>{128, 96}));
  defaults_->setBool(true, QStringLiteral("iSightCapture"));
  r = request();
  EXPECT_EQ(list(r.value(K::iSightPosition)), (QList<double>{5, 499}));
}

TEST_F(RecordRequestTest, ValuesFromTheDefaults) {
  // The rate is cut to a whole number and not rounded: 29.97 is sent as 29.
  defaults_->setDouble(29.97, QStringLiteral("maximumRecordingFrameRate"));
  // 0.25 is exact in binary, so it can pass from float to double and still compare equal.
  defaults_->setFloat(0.25f, QStringLiteral("cameraTransparency"));
  defaults_->setBool(true, QStringLiteral("hideDesktopBackground"));
  const QByteArray colour("stored colour archive");
  defaults_->setData(colour, QStringLiteral("desktopBackgroundColor"));
  in_.windowNumber = 77;
  const QVariantMap r = request();
  EXPECT_EQ(r.value(K::frameRate), QVariant(qint32(29)));
  EXPECT_EQ(r.value(K::iSightAlpha), QVariant(0.25));
  EXPECT_EQ(r.value(K::hideDesktop), QVariant(true));
  EXPECT_EQ(r.value(K::recordMouse), QVariant(true));
  EXPECT_EQ(r.value(K::desktopFillColor), QVariant(colour));
  EXPECT_EQ(r.value(K::windowNumber), QVariant(qint32(77)));
  // 6144 is 0x1800 in decimal, the modifiers of the first combination set up by the fixture.
  EXPECT_EQ(r.value(K::hotkeys).toMap().value(QStringLiteral("pause")),
            QVariant(QVariantMap{{QStringLiteral("keyCode"), 35}, {QStringLiteral("modifiers"), 6144}}));
  // The click style is the archive of the click preferences.
  QString why;
  auto style = MouseVisualization::fromArchivedData(r.value(K::mouseVisualization).toByteArray(), &why);
  ASSERT_TRUE(style) << qPrintable(why);
  // The 2 comes from the initial click preferences registered in SetUp; nothing in this test
  // stores a strength.
  EXPECT_EQ(style->strength(), 2);
}

TEST_F(RecordRequestTest, CameraIdentifierOnlyWithTheCameraOn) {
  defaults_->setString(QStringLiteral("usb-cam"), QStringLiteral("captureDeviceUniqueID"));
  QVariantMap r = request();
  EXPECT_FALSE(r.contains(K::cameraDeviceUniqueID));
  // The exact count catches a key that is added or dropped unnoticed. With the camera off the
  // identifier is left out entirely, not sent empty, although one is stored. A new request key
  // changes both counts.
  EXPECT_EQ(r.size(), 24);
  defaults_->setBool(true, QStringLiteral("iSightCapture"));
  r = request();
  EXPECT_EQ(r.value(K::cameraDeviceUniqueID), QVariant(QStringLiteral("usb-cam")));
  EXPECT_EQ(r.size(), 25);
}

TEST_F(RecordRequestTest, TimeLimitAndHintSound) {
  struct Case {
    bool enabled;
    QTime duration;
    bool hint;
    double limit;
    bool wantsHint;
  } cases[] = {
      {true, QTime(0, 0, 10), true, 10, false},
      {true, QTime(0, 1, 0), true, 60, true},
      {true, QTime(1, 2, 3), false, 3723, false},
      {false, QTime(0, 1, 0), true, 0, false},
  };
  // The limit is the time of day in seconds, with the date ignored: 1:02:03 is 3600 + 120 + 3 =
  // 3723. A disabled limit is sent as 0. The hint sound needs the limit and its own switch to be
  // on, and a limit long enough: 60 seconds is, 10 is not.
  for (const Case& c : cases) {
    defaults_->setBool(c.enabled, QStringLiteral("enableRecordDuration"));
    defaults_->setBool(c.hint, QStringLiteral("enableRecordDurationHintSound"));
    defaults_->setObject(QDateTime(QDate(2001, 1, 1), c.duration), QStringLiteral("recordDuration"));
    const RecordRequestBuild b = build();
    EXPECT_EQ(b.request.value(K::recordTimeout), QVariant(c.limit)) << qPrintable(c.duration.toString());
    EXPECT_EQ(b.wantsHintSound, c.wantsHint) << qPrintable(c.duration.toString());
  }
}

TEST_F(RecordRequestTest, MoviePathFromTheDateNeverReplacesAFile) {
  EXPECT_EQ(build().moviePath, QStringLiteral("/movies/2011-05-17 14.03.09.mov"));
  QStringList existing = {QStringLiteral("/movies/2011-05-17 14.03.09.mov"), QStringLiteral("/movies/2011-05-17 14.03.09 2.mov")};
  // Holds a reference to the local list, so this function may only be called while the test body
  // runs.
  in_.fileExists = [&existing](const QString& p) { return existing.contains(p); };
  const RecordRequestBuild b = build();
  // Numbering starts at 2 and goes on to the first free name; here the plain name and 2 are both
  // taken.
  EXPECT_EQ(b.moviePath, QStringLiteral("/movies/2011-05-17 14.03.09 3.mov"));
  EXPECT_EQ(b.request.value(K::path), QVariant(b.moviePath));
}

// ---- decoder ----------------------------------------------------------------------------------------------

TEST_F(RecordRequestTest, DecoderRoundTripsTheBuildersRequest) {
  // The camera has to be on, or the request would carry no identifier to decode.
  defaults_->setBool(true, QStringLiteral("iSightCapture"));
  defaults_->setString(QStringLiteral("usb-cam"), QStringLiteral("captureDeviceUniqueID"));
  in_.audioDevices = {AudioDevice::placeholder(AudioDevice::systemAudioName(), true)->propertyList()};
  in_.tavoluxState = 3;
  const QVariantMap r = request();
  QString error;
  const std::optional<RecordRequest> d = decodeRecordRequest(r, &error);
  ASSERT_TRUE(d) << qPrintable(error);
  EXPECT_EQ(d->recordMode, 3);
  EXPECT_EQ(d->cameraDeviceUniqueID, QStringLiteral("usb-cam"));
  EXPECT_EQ(d->recordRect, QRectF(100, 100, 640, 480));
  EXPECT_EQ(d->iSightSize, QSizeF(128, 96));
  EXPECT_EQ(d->path, r.value(K::path).toString());
  EXPECT_EQ(d->mouseVisualization, r.value(K::mouseVisualization).toByteArray());
  ASSERT_EQ(d->audioDevices.size(), 1);
  EXPECT_EQ(d->audioDevices[0], in_.audioDevices[0]);
  EXPECT_EQ(d->pauseHotKey, (HotKeyCombination{35, 0x1800}));
  EXPECT_EQ(d->chapterMarkHotKey, (HotKeyCombination{40, 0x1800}));
}

TEST_F(RecordRequestTest, DecoderNamesTheFirstMissingOrMistypedKey) {
  // Built with the camera off, so the optional camera identifier is not among the keys, and each
  // key that is there must be required.
  const QVariantMap good = request();
  // Three different types, so that every key meets at least two wrong ones after the skip below.
  // Numbers are not converted for the caller: a qint64 is refused where a qint32 is expected.
  const QVariant wrong[] = {QVariant(QStringLiteral("text")), QVariant(qint64(1)), QVariant(1.5f)};
  for (auto it = good.begin(); it != good.end(); ++it) {
    QVariantMap missing = good;
    missing.remove(it.key());
    QString error;
    EXPECT_FALSE(decodeRecordRequest(missing, &error)) << qPrintable(it.key());
    EXPECT_TRUE(error.startsWith(it.key() + QLatin1Char(':'))) << qPrintable(error);
    for (const QVariant& w : wrong) {
      if (w.typeId() == it.value().typeId()) continue;
      QVariantMap mistyped = good;
      mistyped.insert(it.key(), w);
      EXPECT_FALSE(decodeRecordRequest(mistyped, &error)) << qPrintable(it.key());
      // Only the beginning is compared, without the colon that the check for a missing key
      // includes.
      EXPECT_TRUE(error.startsWith(it.key())) << qPrintable(error);
    }
  }
  // The first of several bad keys, in the table's order, is named.
  QVariantMap two = good;
  two.remove(K::path);
  // The number 1 counts as mistyped here and is not read as true. The decoder reaches this key
  // before the path, so the missing path goes unreported.
  two.insert(K::flipVertically, 1);
  QString error;
  decodeRecordRequest(two, &error);
  EXPECT_TRUE(error.startsWith(K::flipVertically)) << qPrintable(error);
}

TEST_F(RecordRequestTest, DecoderChecksInsideGeometryHotKeysAndDevices) {
  const QVariantMap good = request();
  QVariantMap noHotKeys = good;
  // An empty map is accepted while a missing one is not: the key is required, its entries are
  // optional.
  noHotKeys.insert(K::hotkeys, QVariantMap{});
  const auto decoded = decodeRecordRequest(noHotKeys);
  ASSERT_TRUE(decoded);
  EXPECT_FALSE(decoded->pauseHotKey);  // the recorder falls back to its own combination

  // Faults inside a value are refused as well: a rectangle of three numbers, an infinite size, a
  // mode sent as text. Hot key errors give the dotted path down to the bad entry, while a bad
  // device is reported under the list's own key. The last row shows that even an empty list is
  // refused when it is not a list of maps.
  struct Case {
    QString key;
    QVariant value;
    QString named;
  } cases[] = {
      {K::recordRect, QVariant::fromValue(QList<double>{1, 2, 3}), K::recordRect},
      {K::iSightSize, QVariant::fromValue(QList<double>{1, qInf()}), K::iSightSize},
      {K::recordMode, QStringLiteral("2"), K::recordMode},
      {K::hotkeys, QVariantMap{{QStringLiteral("pause"), 35}}, QStringLiteral("hotkeys.pause")},
      {K::hotkeys, QVariantMap{{QStringLiteral("stop"), QVariantMap{{QStringLiteral("modifiers"), QStringLiteral("x")}}}},
       QStringLiteral("hotkeys.stop.modifiers")},
      {K::audioDevices, QVariant::fromValue(QList<QVariantMap>{QVariantMap{{QStringLiteral("deviceID"), QStringLiteral("x")}}}),
       K::audioDevices},
      {K::audioDevices, QVariantList{}, K::audioDevices},
  };
  for (const Case& c : cases) {
    QVariantMap bad = good;
    bad.insert(c.key, c.value);
    QString error;
    EXPECT_FALSE(decodeRecordRequest(bad, &error)) << qPrintable(c.named);
    EXPECT_TRUE(error.startsWith(c.named + QLatin1Char(':'))) << qPrintable(error);
  }
  // A mode the decoder does not know is handed on: the recorder decides what it records.
  QVariantMap unknownMode = good;
  // Sent as qint32 on purpose, since another integer type would be refused for its type before the
  // value mattered.
  unknownMode.insert(K::recordMode, QVariant(qint32(7)));
  EXPECT_EQ(decodeRecordRequest(unknownMode)->recordMode, 7);
  // A present entry with a missing number reads it as 0.
  QVariantMap partial = good;
  // Absent modifiers are read as 0, whereas modifiers of the wrong type, as in the "stop" row
  // above, make the whole request fail.
  partial.insert(K::hotkeys, QVariantMap{{QStringLiteral("chapterMark"), QVariantMap{{QStringLiteral("keyCode"), 40}}}});
  EXPECT_EQ(decodeRecordRequest(partial)->chapterMarkHotKey, (HotKeyCombination{40, 0}));
}

}  // namespace
}  // namespace tvx
