// Recording through the real xdg-desktop-portal with the tests' own screen-cast backend behind it
// (tests/support/portal_backend): a monitor of the test X server's size whose PipeWire stream
// carries damage and cursor metadata, at one stream pixel per point and at two (a HiDPI
// monitor). tavolux-recorder is driven as the GUI program drives it with the portal's stream on
// the test's private bus; the movie is checked with ffprobe and our reader, frame by frame
// against the backend's pictures, and for the mouse layer and the pointer's positions that only
// the cursor metadata gives.

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "PulseTestSupport.h"
#include "RecorderDriver.h"
#include "RecordingChecks.h"
#include "SchedulingProbe.h"
#include "WaylandSupport.h"
#include "XClient.h"
#include "audio/AudioRecorder.h"
#include "clips/MouseVisualization.h"
#include "frontend/AppController.h"
#include "frontend/hotkeys/RemoteRecorderProtocol.h"
#include "platform/foundation/Strings.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/display/Screens.h"
#include "platform/foundation/System.h"
#include "platform/foundation/UserDefaults.h"
#include "recorder/PixelBufferRecorder.h"
#include "platform/movie/MovieFile.h"
#include "recorder/RecordedMovie.h"

namespace tvx::test {
namespace {

constexpr int kPictureRate = 10;
constexpr int kRecordingRate = 30;

struct ScreenCastBackendTest : ::testing::Test {
  DisplayLock lock;
  XClient x;
  std::unique_ptr<RecorderDriver> driver;
  TestPortal portal;
  QString domain;
  std::unique_ptr<UserDefaults> defaults;
  QRectF screenFrame;
  std::optional<SchedulingProbe> probe;  // beside the last recording

  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("TAVOLUX_TEST_PIPEWIRE"))
      GTEST_SKIP() << "no PipeWire (scripts/wayland-session says why at the start of the run)";
    if (!QFile::exists("/usr/libexec/xdg-desktop-portal")) GTEST_SKIP() << "no xdg-desktop-portal";
    ASSERT_TRUE(x.ok()) << "no X server";
    newDriver();  // the private bus, for the portal too
    ASSERT_TRUE(driver->ok());
    screenFrame = mainScreen()->frame;
    domain = QStringLiteral("com.quorvel.TavoluxTests.ScreenCastBackend");
    QDir(System::defaultsFolder(domain)).removeRecursively();
    defaults = std::make_unique<UserDefaults>(domain);
    defaults->registerDefaults(MouseVisualization::clickPreferenceInitialValues());
    defaults->registerDefaults({{QStringLiteral("maximumRecordingFrameRate"), double(kRecordingRate)}, {QStringLiteral("captureMousePointer"), true}});
  }
  void TearDown() override {
    portal.stop();
    if (HasFailure() && driver) std::cerr << "recorder:\n" << driver->output().toStdString() << "\n";
    defaults.reset();
    if (!domain.isEmpty()) QDir(System::defaultsFolder(domain)).removeRecursively();
  }

  // A recorder driver whose recorder ends with the test.
  void newDriver() {
    driver = std::make_unique<RecorderDriver>();
    driver->setChildSetup(endsWithTheTest());
  }

  // The backend serving the test screen at `scale` with a pool of `buffers` (0: its choice of
  // 2 to 16) and cursor metadata with room for a `cursorRoom` square image (0: a range), and
  // the portal in front of it; with `stallAfter`, the backend sends nothing more that many
  // seconds into the stream and keeps its buffers.
  void startPortal(int scale, int buffers = 0, int cursorRoom = 0, bool sendsPointer = true, double stallAfter = -1) {
    const QString why = portal.start(
        {screenFrame.size().toSize(), scale, kPictureRate, false, false, buffers, cursorRoom, sendsPointer, stallAfter});
    ASSERT_TRUE(why.isEmpty()) << qPrintable(why);
  }

  // A recording of `area` (X server coordinates) in the GUI program's state `state`, about 6 s.
  QString record(int state, const QRect& area, StartedCast& cast, const QVariantList& audioDevices = {}) {
    driver->environment().insert("WAYLAND_DISPLAY", "wayland-test");  // a Wayland session, as the GUI program runs in
    driver->environment().insert("TAVOLUX_TRACE_STREAM_PICTURES", "1");  // the pictures the stream was handed
    EXPECT_TRUE(driver->vend());
    EXPECT_TRUE(driver->launch());
    EXPECT_TRUE(driver->waitForAnnouncement()) << driver->output().toStdString();
    RecordRequestInputs in;
    in.tavoluxState = state;
    in.screens = {*mainScreen()};
    in.captureRect = QRectF(area.x(), screenFrame.height() - area.bottom() - 1, area.width(), area.height());
    for (const QVariant& v : audioDevices) in.audioDevices << v.toMap();
    const QVariantMap m = withScreenCast(driver->buildRequest(*defaults, in), cast, QRect());
    if (driver->prepare(m).type() != QDBusMessage::ReplyMessage) {
      ADD_FAILURE() << "prepare failed";
      return {};
    }
    driver->call(QStringLiteral("startRecording"));
    // What the machine gives the backend and the recorder meanwhile: a picture can be left out
    // only where a ready thread was held back half a picture's time.
    probe.emplace(6.5, 0.5 / kPictureRate);
    pumpFor(6500);
    probe->stop();
    driver->send(QStringLiteral("stopRecord"));
    EXPECT_TRUE(driver->waitForCall(QStringLiteral("recordDone"), 60000));
    EXPECT_TRUE(driver->waitForExit());
    const QStringList movies = QDir(driver->recordingsFolder()).entryList({"*.mov"}, QDir::Files);
    if (movies.size() != 1) {
      ADD_FAILURE() << "movies: " << movies.join(", ").toStdString();
      return {};
    }
    return QDir(driver->recordingsFolder()).filePath(movies.first());
  }
};

// The monitor whole and cropped, at one and at two stream pixels per point, from a producer
// with a pool of two or of three buffers only (each must come back before the next picture can
// be sent), and one whose cursor metadata has exactly the room of a 384 x 384 image (as GNOME's)
// and brings a 288 x 288 one: each frame is one of the backend's pictures cut from the right
// place, the pictures follow one another, the mouse layer is there, the pointer's recorded
// positions follow the backend's path and its images follow the backend's changes of it; the
// recording ends without a note.
TEST_F(ScreenCastBackendTest, RecordsTheMonitorWithItsPointerAtEveryScale) {
  const struct {
    const char* name;
    int scale;
    int state;  // 2 full screen, 1 fixed area
    QRect area;
    int buffers;     // the backend's pool (0: its choice)
    int cursorRoom;  // its cursor metadata's room (0: a range)
  } cases[] = {{"full screen", 1, 2, QRect(0, 0, 0, 0), 0, 0},
               {"cropped area, HiDPI", 2, 1, QRect(90, 130, 480, 320), 0, 0},
               {"full screen, a pool of two buffers", 1, 2, QRect(0, 0, 0, 0), 2, 0},
               {"cropped area, a pool of three buffers", 1, 1, QRect(90, 130, 480, 320), 3, 0},
               {"full screen, room for a 384 x 384 pointer", 1, 2, QRect(0, 0, 0, 0), 0, 384}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    startPortal(c.scale, c.buffers, c.cursorRoom);
    if (HasFatalFailure()) return;
    const QRect area = c.area.isEmpty() ? QRect(0, 0, int(screenFrame.width()), int(screenFrame.height())) : c.area;
    ScreenCastRequest request;
    StartedCast cast = startCast(QDBusConnection::sessionBus(), request);
    ASSERT_EQ(cast.result.outcome, ScreenCastOutcome::Started) << qPrintable(cast.result.message);
    EXPECT_EQ(cast.result.cursorMode, ScreenCastCursor::Metadata);
    ASSERT_EQ(cast.result.streams.size(), 1);
    EXPECT_EQ(cast.result.streams.first().size, screenFrame.size().toSize());
    const QString movie = record(c.state, area, cast);
    ASSERT_FALSE(movie.isEmpty());
    EXPECT_TRUE(driver->output().contains("screen-cast stream")) << driver->output().toStdString();

    ExpectedRecording expected;
    expected.recordSize = area.size();
    expected.recordMode = c.state == 2 ? 0 : 2;
    expected.recordedSeconds = 6.5;
    expected.tolerance = 1.5;
    expected.mouseLayer = true;
    expected.pointerStaysInside = c.state == 2;
    const QStringList problems = recordingProblems(movie, expected);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();

    const MoviePictures pictures = picturesOfMovie(movie, area);
    ASSERT_GT(pictures.frames, 0);
    EXPECT_TRUE(pictures.wrong.isEmpty()) << pictures.wrong.join('\n').toStdString();
    // Of the pictures the recorder's stream was handed, on an idle machine none is left out; on a
    // loaded one at most one for each stall the probe saw. Pictures that waited together for the
    // stream's thread (a build whose threads get too little of a core) each keep the frame slot
    // they were made in; only one made within a recording frame's slot of the next may give way
    // to it. The backend numbers its pictures as it sends them: those the stream was never
    // handed went missing on PipeWire's way between the two processes (seen beside busy loops,
    // where the probe saw no stall), and are told, not held against the recorder.
    const DeliveredPictures sent = deliveredPictures(driver->output(), pictures, 1.0 / kRecordingRate);
    ASSERT_TRUE(sent.found) << "the stream's trace holds the movie's first and last picture";
    EXPECT_LE(sent.lacking, probe->stalls())
        << "pictures the stream was handed that the movie lacks (numbers " << qPrintable(numberList(sent.lackingNumbers))
        << "); the machine held a thread back " << probe->stalls() << " times for half a picture's time (longest "
        << probe->longestDelay() * 1000 << " ms)";
    std::cout << c.name << ": pictures handed to the stream " << sent.delivered << " (" << sent.sharedSlot
              << " within a frame slot of the next, " << sent.cameTogether
              << " together with the next), left out of the movie "
              << sent.lacking << ", stalls " << probe->stalls() << "; never handed over " << sent.neverSent << " in "
              << sent.holes << " places; gaps in the movie " << pictures.gaps << " ("
              << pictures.gapsAt.join(", ").toStdString() << ")\n";
    // Five seconds of pictures, less those the backend never handed over (a producer whose pool
    // was all in use when its picture was due, as one of two buffers on a slow build).
    EXPECT_GE(pictures.distinct + sent.neverSent, 5 * kPictureRate)
        << pictures.distinct << " pictures in the movie, " << sent.neverSent << " never handed over";
    // Past the track's lead-in (whose slots each hold a sample), no frame without a new picture.
    EXPECT_LE(pictures.frames, pictures.distinct + 3 + recorder::PixelBufferRecorder::kLeadInSlots)
        << "frames without a new picture";

    // The pointer's path, x = 100 + 60 t and y = 200 + 30 t from the screen's top left: every
    // recorded position lies on it, relative to the recorded area and y up.
    QString error;
    auto file = MovieFile::open(movie, &error);
    ASSERT_TRUE(file) << qPrintable(error);
    const QVariantList locations = recorder::readEventLists(*file->track(0)).value(recorder::kMouseLocationsKey).toList();
    EXPECT_GE(locations.size(), 60) << "positions recorded";
    int off = 0;
    for (const QVariant& v : locations) {
      const QPointF p = v.toMap().value(QStringLiteral("point")).toPointF();
      const double sx = p.x() + area.x(), sy = area.bottom() + 1 - p.y();  // X server coordinates
      if (std::abs(sy - (200 + (sx - 100) / 2)) > 1.5) ++off;
    }
    EXPECT_EQ(off, 0) << "positions off the pointer's path";
    // The pointer's image changes every second between a red and a blue square, each sent once
    // with the pointer alone: the movie holds both, and nothing else.
    QStringList colours;
    for (const QVariant& v : recorder::readEventLists(*file->track(0)).value(recorder::kMouseCursorImagesKey).toList()) {
      const QImage image = QImage::fromData(v.toMap().value(QStringLiteral("mouseTIFFData")).toByteArray(), "TIFF");
      const QColor centre = image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
      colours << (!centre.isValid() ? QStringLiteral("none")
                  : centre.red() > 200 && centre.blue() < 60 && centre.green() < 60 ? QStringLiteral("red")
                  : centre.blue() > 200 && centre.red() < 60 && centre.green() < 60 ? QStringLiteral("blue")
                                                                                    : centre.name());
    }
    EXPECT_TRUE(colours.contains("red") && colours.contains("blue") && colours.count("red") + colours.count("blue") == colours.size())
        << "the pointer's images: " << colours.join(", ").toStdString();
    EXPECT_TRUE(driver->notes().isEmpty()) << qPrintable(AppController::recordingNotesText(driver->notes()));
    cast.session.reset();  // closed while the portal runs
    portal.stop();
    if (HasFailure()) std::cerr << "recorder:\n" << driver->output().toStdString() << "\n";
    newDriver();
  }
}

// A desktop whose compositor hangs in the middle of a recording (it sends nothing more and keeps
// the buffers it has): the stop ends the recording in its own time with a movie that plays,
// as long as the recording, whose picture is the last one sent from then on.
TEST_F(ScreenCastBackendTest, AStreamThatStopsDeliveringStillEndsInAPlayableMovie) {
  constexpr double kStall = 2.0;
  startPortal(1, 3, 0, true, kStall);
  if (HasFatalFailure()) return;
  const QRect area(90, 130, 480, 320);
  StartedCast cast = startCast(QDBusConnection::sessionBus(), ScreenCastRequest());
  ASSERT_EQ(cast.result.outcome, ScreenCastOutcome::Started) << qPrintable(cast.result.message);
  const QString movie = record(1, area, cast);
  ASSERT_FALSE(movie.isEmpty());
  ExpectedRecording expected;
  expected.recordSize = area.size();
  expected.recordMode = 2;
  expected.recordedSeconds = 6.5;
  expected.tolerance = 1.5;
  expected.mouseLayer = true;
  const QStringList problems = recordingProblems(movie, expected);
  EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
  const MoviePictures pictures = picturesOfMovie(movie, area);
  ASSERT_GT(pictures.frames, 0);
  EXPECT_TRUE(pictures.wrong.isEmpty()) << pictures.wrong.join('\n').toStdString();
  EXPECT_GE(pictures.distinct, 2) << "the pictures sent before the stall";
  EXPECT_LE(pictures.distinct, int(kStall * kPictureRate) + 2) << "pictures after the stall";
}

// A desktop that negotiates cursor metadata but never fills it leaves the pointer out of the
// picture and sends it nowhere: the recording ends with a note that says so, in a sentence for
// the user.
TEST_F(ScreenCastBackendTest, AStreamThatNeverSendsThePointerIsSaidAtTheEnd) {
  startPortal(1, 0, 0, false);
  if (HasFatalFailure()) return;
  StartedCast cast = startCast(QDBusConnection::sessionBus(), ScreenCastRequest());
  ASSERT_EQ(cast.result.outcome, ScreenCastOutcome::Started) << qPrintable(cast.result.message);
  ASSERT_EQ(cast.result.cursorMode, ScreenCastCursor::Metadata);
  const QString movie = record(2, QRect(0, 0, int(screenFrame.width()), int(screenFrame.height())), cast);
  ASSERT_FALSE(movie.isEmpty());
  QStringList kinds;
  for (const QVariantMap& note : driver->notes()) kinds << note.value(QString::fromLatin1(recording_note::kKind)).toString();
  EXPECT_EQ(kinds.join(',').toStdString(), recording_note::kPointerUnsent) << driver->output().toStdString();
  EXPECT_EQ(AppController::recordingNotesText(driver->notes()).toStdString(),
            localizedString(QStringLiteral("_Recording_PointerUnsent")).toStdString());
  EXPECT_TRUE(driver->output().contains("sent no pointer")) << driver->output().toStdString();
}

// PipeWire's own PulseAudio server (GNOME's sound server) in place of the run's PulseAudio, on a
// socket of its own in the run's runtime folder; none when it did not answer.
class PipeWirePulse {
 public:
  explicit PipeWirePulse(const QString& folder) : socket_(folder + QStringLiteral("/pipewire-pulse")) {
    QFile system(QStringLiteral("/usr/share/pipewire/pipewire-pulse.conf"));
    if (!system.open(QIODevice::ReadOnly)) return;
    QByteArray conf = system.readAll();
    conf.replace("\"unix:native\"", "\"unix:" + socket_.toLocal8Bit() + "\"");
    QFile mine(folder + QStringLiteral("/pipewire-pulse.conf"));
    if (!mine.open(QIODevice::WriteOnly) || mine.write(conf) != conf.size()) return;
    mine.close();
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endWithTheTest(server_);
    server_.start(QStringLiteral("pipewire"), {QStringLiteral("-c"), mine.fileName()});
    ok_ = server_.waitForStarted(10000) && waitUntil([&] {
      int code = -1;
      runTool({QStringLiteral("pactl"), QStringLiteral("-s"), address(), QStringLiteral("info")}, &code);
      return code == 0;
    }, 20000);
  }
  ~PipeWirePulse() {
    server_.terminate();
    if (!server_.waitForFinished(5000)) server_.kill();
  }
  bool ok() const { return ok_; }
  QString address() const { return QStringLiteral("unix:") + socket_; }

 private:
  QString socket_;
  QProcess server_;
  bool ok_ = false;
};

// The same recording with PipeWire's PulseAudio server as the sound server: the sound a
// program plays into a sink comes out in the movie's sound track.
TEST_F(ScreenCastBackendTest, RecordsSoundThroughPipeWiresPulseAudioServer) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  PipeWirePulse server(folder.path());
  if (!server.ok()) GTEST_SKIP() << "PipeWire's PulseAudio server (pipewire-pulse) did not answer";
  qputenv("PULSE_SERVER", server.address().toLocal8Bit());
  driver->environment().insert("PULSE_SERVER", server.address());
  ASSERT_FALSE(pactl({"load-module", "module-null-sink", "sink_name=pw_speakers",
                      "sink_properties=device.description=PW-Speakers"}).isEmpty());
  AudioHardwareSystem::setBackend(nullptr);
  AudioDeviceList devices = alloc<AudioRecorder>()->recordDevices();
  for (const auto& dev : devices) dev->setEnableCapturing(0);
  auto speakers = AudioDevice::stereo(AudioHardwareSystem::DeviceWithUID("pw_speakers", false), 2, 1, 2,
                                      "PW Speakers", true);
  speakers->setSGUID("pw_speakers.monitor");
  speakers->setEnableCapturing(1);
  devices << speakers;
  Tone tone("pw_speakers");
  ASSERT_TRUE(tone.ok());

  startPortal(1);
  if (HasFatalFailure()) return;
  StartedCast cast = startCast(QDBusConnection::sessionBus(), ScreenCastRequest());
  ASSERT_EQ(cast.result.outcome, ScreenCastOutcome::Started) << qPrintable(cast.result.message);
  const QRect area(0, 0, int(screenFrame.width()), int(screenFrame.height()));
  const QString movie = record(2, area, cast, AudioRecorder::propertyList(devices));
  ASSERT_FALSE(movie.isEmpty());
  ExpectedRecording expected;
  expected.recordSize = area.size();
  expected.recordMode = 0;
  expected.recordedSeconds = 6.5;
  expected.tolerance = 1.5;
  expected.mouseLayer = true;
  expected.soundDevices = {"PW Speakers"};
  const QStringList problems = recordingProblems(movie, expected);
  EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

}  // namespace
}  // namespace tvx::test
