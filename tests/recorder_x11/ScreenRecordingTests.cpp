// Records the test X server's screen through the real pipeline (X11 source, record loop,
// encoder, movie) and checks the movie: track, time scale, colours at their places, frames only
// for changes, a window followed in single-window mode.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <mutex>

#include <signal.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "XClient.h"
#include "platform/display/DisplayServer.h"
#include "platform/display/PixelBuffer.h"
#include "platform/display/ScreenCapture.h"
#include "platform/display/Screens.h"
#include "platform/display/WindowList.h"
#include "platform/foundation/Clock.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "library/MovieEntryDetails.h"
#include "recorder/ScreenRecorder.h"
#include "TestSupport.h"

namespace tvx::recorder {
namespace {

using test::pumpFor;
using test::waitUntil;

class Coordinator : public RecorderCoordination {
 public:
  int mode = 0;
  QRectF screen;
  quint32 display = 0;
  double origin = 0;
  std::mutex m;
  QList<QPointF> moves;
  double recordStartTime() const override { return origin; }
  void recorderStartedProducingData(BaseRecorder& r) override { r.setWriteToMovie(); }
  void stopRecording(StopReason) override {}
  int recordMode() const override { return mode; }
  quint32 recordingScreen() const override { return display; }
  QRectF recordingScreenFrame() const override { return screen; }
  void captureRectMovedTo(const QPointF& p) override {
    std::lock_guard lock(m);
    moves << p;
  }
};

struct X11RecordingTest : ::testing::Test {
  test::DisplayLock lock;
  test::XClient x;
  QTemporaryDir dir;
  QString path = dir.filePath("x11.mov");
  std::unique_ptr<MovieWriter> movie;
  Coordinator coordinator;
  Ref<ScreenRecorder> recorder;
  QRectF screenFrame;

  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "no X server";
    auto main = mainScreen();
    ASSERT_TRUE(main);
    screenFrame = main->frame;
    coordinator.screen = screenFrame;
    coordinator.display = main->displayId;
    movie = MovieWriter::create(path);
  }

  void start(int mode, const QRectF& captureRect, const QSizeF& requested) {
    coordinator.mode = mode;
    recorder = alloc<ScreenRecorder>();
    ASSERT_TRUE(recorder->initWithRecordRect(captureRect, coordinator.display,
                                             std::shared_ptr<ScreenSource>(createX11ScreenSource())));
    recorder->setOriginalSize(requested);
    recorder->setFrameRate(20);
    recorder->setRecordingCoordinator(&coordinator);
    recorder->prepareForRecordWithMovie(*movie);
    ASSERT_EQ(recorder->failure(), StopReason::None);
    coordinator.origin = Clock::current().now();
    recorder->startProcessQueue();
    recorder->startRecord();
    ASSERT_TRUE(waitUntil([&] { return recorder->framesRead() >= 1; }));
  }

  std::unique_ptr<MovieFile> stop() {
    recorder->forceReadOneFrame();
    recorder->stopRecord();
    recorder->finishPendingFrames();
    recorder->finalizeRecord();
    EXPECT_TRUE(movie->close());
    return MovieFile::open(path);
  }

  // The colour of the decoded frame `sample` at a point of the picture (top-left origin).
  static quint32 colourAt(MovieTrack& t, uint64_t sample, int px, int py) {
    auto reader = VideoFrameReader::create(t);
    QSize size = reader->frameSize();
    auto out = FrameBuffer::create(size.width(), size.height());
    if (!reader->frameAtMediaTime(t.displayTime(sample), out.get())) return 0;
    return out->pixel(px, py) & 0xffffffu;
  }
};

TEST_F(X11RecordingTest, FullScreenRecordsTheWindowAndOnlyItsChanges) {
  xcb_window_t w = x.createWindow(QRect(100, 100, 200, 150), 0x2060c0);
  x.sync();
  pumpFor(200);  // let the window's own damage settle before recording
  start(0, screenFrame, screenFrame.size());
  // Wait until the screen has settled (late notices of the window's own drawing), then a still
  // screen gives no frames at all.
  int settled = -1;
  for (int i = 0; i < 20 && settled != recorder->framesRead(); ++i) {
    settled = recorder->framesRead();
    pumpFor(300);
  }
  pumpFor(400);
  EXPECT_EQ(recorder->framesRead(), settled);
  x.fill(w, QRect(0, 0, 200, 150), 0xc04020);
  x.sync();
  ASSERT_TRUE(waitUntil([&] { return recorder->framesRead() > settled; }));
  pumpFor(300);
  EXPECT_EQ(recorder->framesRead(), settled + 1);  // one change, one frame
  auto file = stop();
  ASSERT_TRUE(file);
  MovieTrack* t = file->track(0);
  EXPECT_EQ(t->name(), "Desktop Video");
  EXPECT_EQ(t->mediaTimeScale(), 600u);
  EXPECT_EQ(t->dimensions(), screenFrame.size());
  // Up to the change (reads of late notices that found nothing new are no frames), the change
  // (the forced last read found it again); and the lead-in's repeats between the first ones.
  const unsigned written = recorder->frameCounts().written;
  EXPECT_GE(written, 2u);
  EXPECT_LE(written, unsigned(settled + 1));
  EXPECT_EQ(t->sampleCount(), uint64_t(written) + recorder->leadInRepeats());
  EXPECT_EQ(colourAt(*t, 1, 200, 175), 0x2060c0u);
  EXPECT_EQ(colourAt(*t, t->sampleCount(), 200, 175), 0xc04020u);
  EXPECT_EQ(colourAt(*t, 1, 50, 50), 0u);  // the black root around it
}

// A screen that stops changing ends the track as one picture held to the stop: no frame is
// written for it, but the lead-in's slots each hold a sample however few frames came, and the
// slot of the stop holds a "nothing changed" one. Every reader sees that picture throughout:
// our reader at any time inside it, the library's picture, ffprobe (as many frames as samples,
// the recording's length, the chosen rate), and ffmpeg converting it at the rate it finds (the
// picture to the stop, not for one frame).
TEST_F(X11RecordingTest, AStillScreenEndsAsOnePictureHeldToTheStopForEveryReader) {
  struct Case {
    const char* name;
    bool change;  // a change after the first frame, then a still screen
  };
  for (const Case c : {Case{"still from the start", false}, Case{"a change, then still", true}}) {
    SCOPED_TRACE(c.name);
    const xcb_window_t w = x.createWindow(QRect(100, 100, 200, 150), 0x2060c0);
    x.sync();
    pumpFor(300);  // the window's own damage settles before recording
    start(0, screenFrame, screenFrame.size());
    if (c.change) {
      const int before = recorder->framesRead();
      x.fill(w, QRect(0, 0, 200, 150), 0xc04020);
      x.sync();
      ASSERT_TRUE(waitUntil([&] { return recorder->framesRead() > before; }));
    }
    const quint32 shown = c.change ? 0xc04020u : 0x2060c0u;
    pumpFor(1500);  // still
    const double stoppedAt = Clock::current().now() - coordinator.origin;
    auto file = stop();
    ASSERT_TRUE(file);
    MovieTrack* t = file->track(0);
    ASSERT_TRUE(t);
    const uint64_t count = t->sampleCount();
    ASSERT_EQ(count, uint64_t(recorder->frameCounts().written) + recorder->leadInRepeats());
    // The last sample lasts to the stop, and begins in its slot.
    const double scale = t->mediaTimeScale();
    const int64_t last = t->displayTime(count), end = t->mediaDuration();
    EXPECT_GE(double(end) / scale, stoppedAt - 0.1);
    EXPECT_GT(end, last);
    EXPECT_LE(end - last, int64_t(scale) / 20);
    // Our reader, at times inside the held picture.
    auto reader = VideoFrameReader::create(*t);
    ASSERT_TRUE(reader);
    auto out = FrameBuffer::create(reader->frameSize().width(), reader->frameSize().height());
    for (const int64_t at : {end / 2, end * 3 / 4, last, end - 1}) {
      SCOPED_TRACE(at);
      int64_t from = -1;
      ASSERT_TRUE(reader->frameAtMediaTime(at, out.get(), &from));
      EXPECT_LE(from, at);
      EXPECT_EQ(out->pixel(200, 175) & 0xffffffu, shown);
    }
    // The library's picture of the movie.
    const QImage picture = libraryMoviePicture(path);
    ASSERT_FALSE(picture.isNull()) << "the library finds no picture";
    EXPECT_EQ(picture.pixel(200, 175) & 0xffffffu, shown);
    // ffprobe counts the samples, over the recording's length, and finds the chosen rate (from
    // the lead-in's samples on the frame grid).
    const QByteArray probed = test::runTool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                             "-show_entries", "stream=r_frame_rate,nb_read_frames:format=duration",
                                             "-of", "default=nw=1:nk=1", path});
    const QList<QByteArray> fields = probed.trimmed().split('\n');
    ASSERT_EQ(fields.size(), 3) << probed.toStdString();
    EXPECT_EQ(fields[0].trimmed(), "20/1") << probed.toStdString();
    EXPECT_EQ(fields[1].trimmed().toULongLong(), count) << probed.toStdString();
    const double seconds = double(file->duration()) / file->timeScale();
    EXPECT_NEAR(fields[2].trimmed().toDouble(), seconds, 0.05) << probed.toStdString();
    // ffmpeg, converting as it does by default (to the rate it found): a frame for every
    // interval to the stop, the last the picture.
    const int smallW = 320, smallH = 240;  // scaled down, nearest pixel
    int rc = -1;
    const QByteArray frames = test::runTool({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-vf",
                                             QStringLiteral("scale=%1:%2:flags=neighbor").arg(smallW).arg(smallH),
                                             "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                                            &rc);
    ASSERT_EQ(rc, 0);
    const qsizetype frameBytes = qsizetype(smallW) * smallH * 3;
    ASSERT_EQ(frames.size() % frameBytes, 0);
    EXPECT_NEAR(double(frames.size() / frameBytes), seconds * 20, 2.0);
    const int px = 200 * smallW / int(screenFrame.width()), py = 175 * smallH / int(screenFrame.height());
    const auto* p =
        reinterpret_cast<const uchar*>(frames.constData() + frames.size() - frameBytes) + (py * smallW + px) * 3;
    EXPECT_EQ((quint32(p[0]) << 16) | (quint32(p[1]) << 8) | p[2], shown);
    // The next case records anew.
    file.reset();
    recorder = nullptr;
    xcb_destroy_window(x.connection(), w);
    x.sync();
    movie = MovieWriter::create(path);
  }
}

TEST_F(X11RecordingTest, FixedAreaIsReadAtTheCaptureWidthAndCutToTheRequestedWidth) {
  x.createWindow(QRect(300, 200, 120, 80), 0x30a050);
  x.sync();
  pumpFor(200);
  // The area's bottom-left in y-up coordinates: X row 300 is y = height - 300.
  const double h = screenFrame.height();
  const QRectF area(300, h - 300, ScreenRecorder::captureWidth(2, 101, screenFrame.width()), 100);
  EXPECT_EQ(area.width(), 112);
  start(2, area, QSizeF(101, 100));
  EXPECT_EQ(recorder->pixelBufferPool()->width(), 112);
  auto file = stop();
  MovieTrack* t = file->track(0);
  EXPECT_EQ(t->dimensions(), QSizeF(101, 100));
  // The window's area (X rows 200..279) is the top 80 rows of the 100-row picture.
  EXPECT_EQ(colourAt(*t, 1, 50, 10), 0x30a050u);
  EXPECT_EQ(colourAt(*t, 1, 100, 79), 0x30a050u);
  EXPECT_EQ(colourAt(*t, 1, 50, 90), 0u);
}

TEST_F(X11RecordingTest, SingleWindowModeFollowsAMovingWindow) {
  xcb_window_t w = x.createWindow(QRect(100, 100, 160, 120), 0x8040a0);
  x.sync();
  pumpFor(200);
  const double h = screenFrame.height();
  recorder.reset();
  coordinator.mode = 1;
  start(1, QRectF(100, h - 100 - 120, 160, 120), QSizeF(160, 120));
  recorder->setWindowNumber(w);
  const uint32_t pos[] = {400, 300};
  xcb_configure_window(x.connection(), w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, pos);
  x.sync();
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard lock(coordinator.m);
    return !coordinator.moves.isEmpty();
  }));
  pumpFor(200);
  auto file = stop();
  {
    std::lock_guard lock(coordinator.m);
    ASSERT_FALSE(coordinator.moves.isEmpty());
    EXPECT_EQ(coordinator.moves.last(), QPointF(400, h - 300 - 120));
  }
  MovieTrack* t = file->track(0);
  EXPECT_EQ(colourAt(*t, t->sampleCount(), 80, 60), 0x8040a0u);  // still the window
}

// Runs in the child process, on the private server that runs openbox. A managed window that
// reaches past the screen's right edge is recorded at its own place and size: the movie, as
// ffprobe and ffmpeg read it, has the window's size and the window's pixels from its left edge,
// with no strip of what lies left of the window.
TEST_F(X11RecordingTest, SingleWindowPastTheRightEdgeKeepsTheWindowsPlaceChild) {
  if (qgetenv("TAVOLUX_OFFSCREEN_CHILD") != "1") GTEST_SKIP() << "runs in the child process of the openbox test";
  ASSERT_TRUE(test::windowManagerUp(x.connection(), x.root()));
  const int sw = int(screenFrame.width()), overhang = 40;
  const xcb_window_t w = x.createWindow(QRect(100, 100, 240, 160), 0x8040a0);
  x.sync();
  // openbox places a new window itself; the client then moves it partly off the screen.
  ASSERT_TRUE(waitUntil([&] { return windowInfo(w) && windowInfo(w)->onScreen; }));
  const int32_t pos[] = {sw - 240 + overhang, 200};
  xcb_configure_window(x.connection(), w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, pos);
  x.fill(w, QRect(0, 0, 30, 160), 0x20c040);  // a stripe along the window's left edge
  x.sync();
  ASSERT_TRUE(waitUntil([&] {
    auto i = windowInfo(w);
    return i && i->serverFrame.right() >= sw + overhang - 10;
  }));
  pumpFor(200);
  const WindowInfo info = *windowInfo(w);
  ASSERT_GT(info.serverFrame.x() + info.serverFrame.width(), sw) << "the window lies on the screen";
  ASSERT_LT(info.serverFrame.x(), sw);
  // Where the client's own pixels begin inside the recorded rectangle.
  XcbReply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
      x.connection(), xcb_translate_coordinates(x.connection(), w, x.root(), 0, 0), nullptr));
  ASSERT_TRUE(at);
  const int clientX = at->dst_x - info.serverFrame.x(), clientY = at->dst_y - info.serverFrame.y();
  const int width = int(info.frame.width()), height = int(info.frame.height());
  const int visible = sw - info.serverFrame.x();  // columns of the picture on the screen
  ASSERT_GT(visible, clientX + 40);
  start(1, info.frame, info.frame.size());
  recorder->setWindowNumber(w);
  pumpFor(300);
  {
    auto file = stop();
    ASSERT_TRUE(file);
  }
  const QByteArray size = test::runTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "stream=width,height", "-of", "csv=p=0", path});
  EXPECT_EQ(size.trimmed(), QByteArray::number(width) + "," + QByteArray::number(height));
  int rc = -1;
  const QByteArray raw = test::runTool(
      {"ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"}, &rc);
  ASSERT_EQ(rc, 0);
  const qsizetype frameBytes = qsizetype(width) * height * 3;
  ASSERT_GE(raw.size(), frameBytes);
  const auto* last = reinterpret_cast<const uchar*>(raw.constData() + (raw.size() / frameBytes - 1) * frameBytes);
  auto pixel = [&](int px, int py) {
    const uchar* p = last + (qsizetype(py) * width + px) * 3;
    return quint32(p[0]) << 16 | quint32(p[1]) << 8 | p[2];
  };
  const int y = clientY + 80;
  EXPECT_EQ(pixel(clientX + 2, y), 0x20c040u) << "the window's left edge";
  EXPECT_EQ(pixel(clientX + 28, y), 0x20c040u);
  EXPECT_EQ(pixel(clientX + 31, y), 0x8040a0u);
  EXPECT_EQ(pixel(visible - 2, y), 0x8040a0u) << "the window's last column on the screen";
}

TEST(SingleWindowUnderWindowManager, PastTheRightEdgeKeepsTheWindowsPlace) {
  if (QStandardPaths::findExecutable("openbox").isEmpty()) GTEST_SKIP() << "openbox is not installed";
  const test::ChildRun run = test::runUnderWindowManager("X11RecordingTest.SingleWindowPastTheRightEdgeKeepsTheWindowsPlaceChild",
                                                         "TAVOLUX_OFFSCREEN_CHILD", QSize(1024, 768));
  ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test.")) << run.output.toStdString();
}

// A server without Composite: the window is read from the screen as before, and the log says
// so.
TEST(SingleWindowUnderWindowManager, WithoutCompositeTheWindowIsReadFromTheScreen) {
  if (QStandardPaths::findExecutable("openbox").isEmpty()) GTEST_SKIP() << "openbox is not installed";
  const test::ChildRun run =
      test::runUnderWindowManager("X11RecordingTest.SingleWindowPastTheRightEdgeKeepsTheWindowsPlaceChild",
                                  "TAVOLUX_OFFSCREEN_CHILD", QSize(1024, 768), 90000, {"-extension", "Composite"});
  ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test.")) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains("no Composite")) << run.output.toStdString();
}

QImage settledScreen(const QRectF& frame);

// "Another program" under openbox for the tests below: a client window that draws a checker
// of 8-pixel squares (or one colour) and draws it again whenever the server exposes it, as
// every program does.
struct DrawingClient {
  test::XClient& x;
  xcb_window_t window = 0;
  QSize size;
  quint32 plain = 0;  // 0: the checker

  static constexpr quint32 kA = 0x2040e0, kB = 0xe0c020;
  static quint32 checker(int cx, int cy) { return ((cx / 8 + cy / 8) % 2) ? kB : kA; }
  quint32 colourAt(int cx, int cy) const { return plain ? plain : checker(cx, cy); }

  DrawingClient(test::XClient& client, const QRect& rect) : x(client), size(rect.size()) {
    window = x.createWindow(rect, 0x808080);
    const uint32_t mask[] = {XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_change_window_attributes(x.connection(), window, XCB_CW_EVENT_MASK, mask);
    draw();
  }
  void draw() {
    if (plain) {
      x.fill(window, QRect(QPoint(0, 0), size), plain);
    } else {
      for (int cy = 0; cy < size.height(); cy += 8)
        for (int cx = 0; cx < size.width(); cx += 8) x.fill(window, QRect(cx, cy, 8, 8), checker(cx, cy));
    }
    x.sync();
  }
  // Draws again after exposures and size changes that came meanwhile.
  void serve() {
    bool again = false;
    while (xcb_generic_event_t* e = xcb_poll_for_event(x.connection())) {
      const quint8 type = e->response_type & 0x7f;
      if (type == XCB_EXPOSE) again = true;
      if (type == XCB_CONFIGURE_NOTIFY) {
        const auto* c = reinterpret_cast<const xcb_configure_notify_event_t*>(e);
        if (c->window == window && QSize(c->width, c->height) != size) {
          size = QSize(c->width, c->height);
          again = true;
        }
      }
      std::free(e);
    }
    if (again) draw();
  }
  // Serves the client while the event loop runs for `ms`.
  void serveFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      serve();
      pumpFor(10);
    }
  }
  // The client's origin in root coordinates.
  QPoint origin() const {
    XcbReply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        x.connection(), xcb_translate_coordinates(x.connection(), window, x.root(), 0, 0), nullptr));
    return at ? QPoint(at->dst_x, at->dst_y) : QPoint();
  }
};

// The movie's frames as ffmpeg decodes them, top row first, 0xRRGGBB.
QList<QImage> decodedFrames(const QString& path, QSize size) {
  int rc = -1;
  const QByteArray raw = test::runTool(
      {"ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"}, &rc);
  QList<QImage> frames;
  const qsizetype frameBytes = qsizetype(size.width()) * size.height() * 3;
  if (rc != 0 || frameBytes == 0) return frames;
  for (qsizetype at = 0; at + frameBytes <= raw.size(); at += frameBytes)
    frames << QImage(reinterpret_cast<const uchar*>(raw.constData() + at), size.width(), size.height(),
                     size.width() * 3, QImage::Format_RGB888)
                  .convertToFormat(QImage::Format_RGB32);
  return frames;
}

quint32 rgbAt(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xffffffu; }

// Runs in the child process, on the private server that runs openbox. The window reaches 100
// pixels past the screen's right edge and its client draws a checker there as everywhere:
// the movie holds the checker in the part off the screen, not black, and the part on the
// screen, with openbox's frame, exactly as the screen shows it.
TEST_F(X11RecordingTest, SingleWindowPastTheRightEdgeRecordsItsOwnPixelsChild) {
  if (qgetenv("TAVOLUX_OWN_PIXELS_CHILD") != "1") GTEST_SKIP() << "runs in the child process of the openbox test";
  ASSERT_TRUE(test::windowManagerUp(x.connection(), x.root()));
  const int sw = int(screenFrame.width()), overhang = 100;
  DrawingClient client(x, QRect(100, 100, 240, 160));
  ASSERT_TRUE(waitUntil([&] { return windowInfo(client.window) && windowInfo(client.window)->onScreen; }));
  const int32_t pos[] = {sw - 240 + overhang, 200};
  xcb_configure_window(x.connection(), client.window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, pos);
  x.sync();
  ASSERT_TRUE(waitUntil([&] {
    client.serve();
    auto i = windowInfo(client.window);
    return i && i->serverFrame.right() >= sw + overhang - 20;
  }));
  client.serveFor(300);
  const WindowInfo info = *windowInfo(client.window);
  const QPoint at = client.origin() - info.serverFrame.topLeft();  // the client inside the picture
  const int width = int(info.frame.width()), height = int(info.frame.height());
  const int visible = sw - info.serverFrame.x();
  ASSERT_LT(at.x() + 60, visible) << "a part of the client lies on the screen";
  ASSERT_GT(at.x() + 240, visible + 60) << "a part of the client lies off the screen";
  start(1, info.frame, info.frame.size());
  recorder->setWindowNumber(client.window);
  client.serveFor(800);  // the client answers the exposures of the redirection
  // The screen as it shows the window now: the part on the screen, with the frame.
  const QImage screen = settledScreen(screenFrame).copy(info.serverFrame.x(), info.serverFrame.y(), visible, height);
  {
    auto file = stop();
    ASSERT_TRUE(file);
  }
  const QByteArray size = test::runTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "stream=width,height", "-of", "csv=p=0", path});
  ASSERT_EQ(size.trimmed(), QByteArray::number(width) + "," + QByteArray::number(height));
  const QList<QImage> frames = decodedFrames(path, QSize(width, height));
  ASSERT_FALSE(frames.isEmpty());
  const QImage& last = frames.last();
  last.save(dir.filePath("own-pixels.png"));
  int wrong = 0, offScreen = 0;
  for (int cy = 0; cy < 160; ++cy)
    for (int cx = 0; cx < 240; ++cx) {
      const int px = at.x() + cx, py = at.y() + cy;
      if (px >= width || py >= height) continue;
      if (px >= visible) ++offScreen;
      if (rgbAt(last, px, py) != client.colourAt(cx, cy)) ++wrong;
    }
  EXPECT_GT(offScreen, 60 * 150);
  EXPECT_EQ(wrong, 0) << "off the screen the movie holds " << std::hex << rgbAt(last, width - 5, at.y() + 80);
  int differ = 0;
  for (int py = 0; py < height; ++py)
    for (int px = 0; px < visible; ++px)
      if (rgbAt(last, px, py) != (screen.pixel(px, py) & 0xffffffu)) ++differ;
  EXPECT_EQ(differ, 0) << "the part on the screen, frame and all, differs from the screen";
}

TEST(SingleWindowUnderWindowManager, PastTheRightEdgeRecordsTheWindowsOwnPixels) {
  if (QStandardPaths::findExecutable("openbox").isEmpty()) GTEST_SKIP() << "openbox is not installed";
  const test::ChildRun run = test::runUnderWindowManager("X11RecordingTest.SingleWindowPastTheRightEdgeRecordsItsOwnPixelsChild",
                                                         "TAVOLUX_OWN_PIXELS_CHILD", QSize(1024, 768));
  ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test.")) << run.output.toStdString();
}

// Runs in the child process, on the private server that runs openbox. The recorded window, its
// right part past the screen's edge, is minimised and restored, drawn in a new colour, then
// made larger and drawn in another: the movie keeps the track's size and shows each colour
// also off the screen, so the window's pixels are found again after each map and resize.
TEST_F(X11RecordingTest, SingleWindowFollowsTheWindowThroughMinimiseAndResizeChild) {
  if (qgetenv("TAVOLUX_MINIMISE_CHILD") != "1") GTEST_SKIP() << "runs in the child process of the openbox test";
  ASSERT_TRUE(test::windowManagerUp(x.connection(), x.root()));
  const int sw = int(screenFrame.width());
  DrawingClient client(x, QRect(100, 100, 200, 120));
  client.plain = 0x30c060;
  client.draw();
  ASSERT_TRUE(waitUntil([&] { return windowInfo(client.window) && windowInfo(client.window)->onScreen; }));
  // Its right part past the screen's edge, where only the window's own pixels show it.
  const int32_t pos[] = {sw - 120, 200};
  xcb_configure_window(x.connection(), client.window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, pos);
  x.sync();
  ASSERT_TRUE(waitUntil([&] {
    client.serve();
    auto i = windowInfo(client.window);
    return i && i->serverFrame.right() >= sw + 60;
  }));
  client.serveFor(300);
  const WindowInfo info = *windowInfo(client.window);
  ASSERT_LT(client.origin().x() + 100, sw);
  ASSERT_GT(client.origin().x() + 190, sw);
  const QPoint at = client.origin() - info.serverFrame.topLeft();
  const QSize track = info.frame.size().toSize();
  start(1, info.frame, info.frame.size());
  recorder->setWindowNumber(client.window);
  client.serveFor(400);

  // Minimised as a task bar would (WM_CHANGE_STATE, IconicState), then brought back.
  xcb_client_message_event_t iconic = {};
  iconic.response_type = XCB_CLIENT_MESSAGE;
  iconic.format = 32;
  iconic.window = client.window;
  iconic.type = x.atom("WM_CHANGE_STATE");
  iconic.data.data32[0] = 3;
  xcb_send_event(x.connection(), 0, x.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&iconic));
  x.sync();
  ASSERT_TRUE(waitUntil([&] {
    client.serve();
    auto i = windowInfo(client.window);
    return i && !i->onScreen;
  }));
  client.serveFor(300);
  client.plain = 0xc03080;
  client.draw();  // drawn while minimised: nothing reaches the screen
  x.activateAsTaskBar(client.window);
  ASSERT_TRUE(waitUntil([&] {
    client.serve();
    auto i = windowInfo(client.window);
    return i && i->onScreen;
  }));
  client.serveFor(600);

  // Larger, and drawn in another colour.
  client.plain = 0x2090d0;
  const uint32_t larger[] = {260, 150};
  xcb_configure_window(x.connection(), client.window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, larger);
  x.sync();
  ASSERT_TRUE(waitUntil([&] {
    client.serve();
    return client.size == QSize(260, 150);
  }));
  client.serveFor(600);
  {
    auto file = stop();
    ASSERT_TRUE(file);
  }
  const QList<QImage> frames = decodedFrames(path, track);
  ASSERT_FALSE(frames.isEmpty());
  frames.last().save(dir.filePath("after-resize.png"));
  auto shows = [&](quint32 colour) {
    for (const QImage& f : frames)
      if (rgbAt(f, at.x() + 20, at.y() + 20) == colour && rgbAt(f, at.x() + 190, at.y() + 100) == colour) return true;
    return false;
  };
  EXPECT_TRUE(shows(0x30c060));
  EXPECT_TRUE(shows(0xc03080)) << "the colour drawn after the restore";
  EXPECT_EQ(rgbAt(frames.last(), at.x() + 20, at.y() + 20), 0x2090d0u) << "the colour drawn after the resize";
  EXPECT_EQ(rgbAt(frames.last(), track.width() - 3, track.height() - 3), 0x2090d0u)
      << "the larger window fills the track's size";
}

TEST(SingleWindowUnderWindowManager, FollowsTheWindowThroughMinimiseAndResize) {
  if (QStandardPaths::findExecutable("openbox").isEmpty()) GTEST_SKIP() << "openbox is not installed";
  const test::ChildRun run = test::runUnderWindowManager("X11RecordingTest.SingleWindowFollowsTheWindowThroughMinimiseAndResizeChild",
                                                         "TAVOLUX_MINIMISE_CHILD", QSize(1024, 768));
  ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
  EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
  EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test.")) << run.output.toStdString();
}

// The screen as it is now, read whole by a reader of its own: the picture top row first.
QImage screenNow(const QRectF& frame) {
  ScreenCapture capture;
  PixelBuffer buffer(int(frame.width()), int(frame.height()));
  if (!capture.read(frame.toRect(), buffer.view(), RowOrder::TopDown)) return {};
  return buffer.view().toImage(false);
}

// The screen once nothing changes on it any more (a compositing manager paints after the
// clients have drawn): two reads 60 ms apart that agree.
QImage settledScreen(const QRectF& frame) {
  QImage before = screenNow(frame);
  for (int i = 0; i < 40; ++i) {
    pumpFor(60);
    QImage now = screenNow(frame);
    if (now == before) return now;
    before = now;
  }
  return before;
}

// Small changes in two windows, each read where it was damaged only: every settled screen is a
// frame of the movie, exactly, in order.
void recordDamagedWindowsExactly(X11RecordingTest& t) {
  test::XClient& x = t.x;
  const QRectF frame = t.screenFrame;
  x.createWindow(QRect(0, 0, int(frame.width()), int(frame.height())), 0x203040);
  const xcb_window_t windows[] = {x.createWindow(QRect(100, 100, 300, 200), 0x806040),
                                  x.createWindow(QRect(600, 400, 200, 150), 0x408060)};
  const QSize sizes[] = {QSize(300, 200), QSize(200, 150)};
  x.sync();
  settledScreen(frame);
  t.start(0, frame, frame.size());
  QList<QImage> expected;
  uint32_t seed = 777;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int i = 0; i < 16; ++i) {
    for (int w = 0; w < 2; ++w) {
      if (i % 3 == 2 && w == 1) continue;  // sometimes one window only
      const int rw = 5 + int(next(60)), rh = 5 + int(next(40));
      x.fill(windows[w], QRect(int(next(uint32_t(sizes[w].width() - rw))), int(next(uint32_t(sizes[w].height() - rh))), rw, rh),
             0x101010u + next(0xe0e0e0));
    }
    expected << settledScreen(frame);
    pumpFor(150);  // the recorder reads what the last damage reported
  }
  auto file = t.stop();
  ASSERT_TRUE(file);
  MovieTrack* track = file->track(0);
  auto reader = VideoFrameReader::create(*track);
  ASSERT_TRUE(reader);
  qsizetype found = 0;
  QImage last;
  for (uint64_t s = 1; s <= track->sampleCount(); ++s) {
    auto out = FrameBuffer::create(int(frame.width()), int(frame.height()));
    ASSERT_TRUE(reader->frameAtMediaTime(track->displayTime(s), out.get()));
    last = out->toImage().convertToFormat(QImage::Format_ARGB32);
    if (found < expected.size() && last == expected[found]) ++found;
  }
  EXPECT_EQ(found, expected.size()) << "the settled screen " << found << " is no frame of the movie";
  EXPECT_EQ(last, expected.last());
  // Most frames were read in parts (the first, the last and one a key-frame interval whole),
  // each far smaller than the screen.
  const int parts = t.recorder->framesReadInParts(), whole = t.recorder->framesRead() - parts;
  EXPECT_GT(parts, t.recorder->framesRead() / 2);
  const quint64 area = quint64(frame.width() * frame.height());
  EXPECT_LT(t.recorder->pixelsRead(), quint64(whole) * area + quint64(parts) * area / 4);
}

TEST_F(X11RecordingTest, OnlyTheDamagedPartsAreReadAndEveryFrameIsExact) { recordDamagedWindowsExactly(*this); }

TEST_F(X11RecordingTest, OnlyTheDamagedPartsAreReadAndEveryFrameIsExactUnderACompositingManager) {
  // xcompmgr redirects every window and paints the screen itself: the damage is its painting.
  // Started by posix_spawn: a QProcess's child makes threads after the fork, which the thread
  // sanitizer's build does not survive.
  struct Compositor {
    pid_t pid = 0;
    ~Compositor() {
      if (pid <= 0) return;
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } compositor;
  char name[] = "xcompmgr";
  char* argv[] = {name, nullptr};
  if (::posix_spawnp(&compositor.pid, name, nullptr, nullptr, argv, environ) != 0) {
    compositor.pid = 0;
    GTEST_SKIP() << "xcompmgr is not installed (scripts/deps)";
  }
  const xcb_atom_t selection = x.atom("_NET_WM_CM_S0");
  ASSERT_TRUE(waitUntil([&] {
    XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(x.connection(), xcb_get_selection_owner(x.connection(), selection), nullptr));
    return owner && owner->owner != XCB_NONE;
  })) << "xcompmgr did not take over the screen";
  recordDamagedWindowsExactly(*this);
}

}  // namespace
}  // namespace tvx::recorder
