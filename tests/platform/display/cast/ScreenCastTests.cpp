// The parts of screen casting that need no desktop: the backing's choice, the cursor mode asked
// for, a stream's geometry on scaled monitors, the conversion of its pictures into bottom-up
// frames, and the grant the GUI program hands the recorder.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDBusUnixFileDescriptor>
#include <QTemporaryFile>
#include <vector>

#include "platform/display/CaptureBacking.h"
#include "platform/display/ScreenCastPortal.h"
#include "platform/display/StreamPixels.h"

namespace tvx {
namespace {

TEST(CaptureBackingTest, AWaylandSessionUsesThePortalUnlessTheSettingKeepsX11) {
  const struct {
    const char* waylandDisplay;
    const char* sessionType;
    bool forceX11;
    CaptureBacking expected;
  } cases[] = {{"", "", false, CaptureBacking::X11},
               {"", "x11", false, CaptureBacking::X11},
               {"wayland-0", "", false, CaptureBacking::ScreenCastPortal},
               {"", "wayland", false, CaptureBacking::ScreenCastPortal},
               {"", "Wayland", false, CaptureBacking::ScreenCastPortal},
               {"wayland-0", "wayland", true, CaptureBacking::X11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.waylandDisplay) + "|" + c.sessionType + (c.forceX11 ? "|forced" : ""));
    const CaptureBackingChoice choice = chooseCaptureBacking(c.waylandDisplay, c.sessionType, c.forceX11);
    EXPECT_EQ(choice.backing, c.expected);
    EXPECT_TRUE(choice.reason.startsWith("screen capture: ")) << qPrintable(choice.reason);
    // The forced choice names its setting, so a user finds what to change.
    EXPECT_EQ(choice.reason.contains(kForceX11CaptureKey), c.forceX11);
  }
}

TEST(ScreenCastPortalTest, AsksForTheBestCursorModeOffered) {
  using namespace ScreenCastCursor;
  const struct {
    quint32 offered;
    bool wantMetadata;
    quint32 expected;
  } cases[] = {{Hidden | Embedded | Metadata, true, Metadata}, {Hidden | Embedded | Metadata, false, Embedded},
               {Hidden | Embedded, true, Embedded},            {Hidden, true, Hidden},
               {Metadata, false, 0},                           {0, true, 0}};
  for (const auto& c : cases) EXPECT_EQ(chooseCursorMode(c.offered, c.wantMetadata), c.expected) << c.offered;
}

// What is not offered is refused before anything is sent: the wlroots backend never answers a
// window request, and calls wait without a time-out.
TEST(ScreenCastPortalTest, RefusesWhatTheServiceDoesNotOfferWithoutAsking) {
  ScreenCastOffer monitorsOnly;
  monitorsOnly.available = true;
  monitorsOnly.sourceTypes = ScreenCastSource::Monitor;
  ScreenCastOffer none;
  none.why = "org.freedesktop.DBus.Error.ServiceUnknown";
  const struct {
    const ScreenCastOffer* offer;
    quint32 type;
    const char* says;
  } cases[] = {{&monitorsOnly, ScreenCastSource::Window, "offers no windows"},
               {&none, ScreenCastSource::Monitor, "ServiceUnknown"}};
  for (const auto& c : cases) {
    // A bus that is not connected: a call would fail, not answer NotOffered.
    ScreenCastSession session(QDBusConnection(QStringLiteral("none")));
    std::optional<ScreenCastResult> result;
    ScreenCastRequest request;
    request.sourceType = c.type;
    session.start(*c.offer, request, [&](const ScreenCastResult& r) { result = r; });
    ASSERT_TRUE(result) << "answered at once";
    EXPECT_EQ(result->outcome, ScreenCastOutcome::NotOffered);
    EXPECT_TRUE(result->message.contains(c.says)) << qPrintable(result->message);
    EXPECT_FALSE(session.isOpen());
  }
}

TEST(StreamGeometryTest, MapsServerAreasToStreamPixelsOnScaledMonitors) {
  const struct {
    QRect logical;
    QSize video;
    QRectF server;
    QRectF stream;
  } cases[] = {
      {QRect(0, 0, 1920, 1080), QSize(1920, 1080), QRectF(200, 150, 640, 360), QRectF(200, 150, 640, 360)},
      // A second monitor to the right: its own origin.
      {QRect(1920, 0, 1280, 800), QSize(1280, 800), QRectF(2000, 100, 320, 240), QRectF(80, 100, 320, 240)},
      // HiDPI: two stream pixels per point.
      {QRect(0, 0, 1280, 800), QSize(2560, 1600), QRectF(90, 130, 480, 320), QRectF(180, 260, 960, 640)},
      // A fractional scale of 1.5.
      {QRect(0, 0, 1280, 720), QSize(1920, 1080), QRectF(10, 20, 100, 50), QRectF(15, 30, 150, 75)},
  };
  for (const auto& c : cases) {
    const StreamGeometry g{c.logical, c.video};
    EXPECT_EQ(g.toStream(c.server), c.stream);
    // And back: the server rectangle that holds those pixels.
    EXPECT_EQ(g.toServer(c.stream.toAlignedRect()), c.server.toAlignedRect());
  }
}

// A 6 x 4 stream picture whose pixel (x, y) is 0x00yyxx0n: the alpha byte of BGRx is garbage.
std::vector<quint32> picture(int w, int h) {
  std::vector<quint32> p(size_t(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[size_t(y * w + x)] = 0x5a000000u | quint32(y) << 16 | quint32(x) << 8 | 1u;
  return p;
}

TEST(StreamPixelsTest, ConvertsCropsAndScalesIntoBottomUpFrames) {
  constexpr int kW = 6, kH = 4;
  const std::vector<quint32> src = picture(kW, kH);
  auto expectPixel = [](int x, int y) { return 0xff000000u | quint32(y) << 16 | quint32(x) << 8 | 1u; };
  const quint32 black = 0xff000000u;
  const struct {
    const char* name;
    QRectF source;
    QSize out;
    // The stream pixel each output pixel (top-down) shows, -1 for black.
    std::function<QPoint(int, int)> from;
  } cases[] = {
      {"whole", QRectF(0, 0, 6, 4), QSize(6, 4), [](int x, int y) { return QPoint(x, y); }},
      {"crop", QRectF(2, 1, 3, 2), QSize(3, 2), [](int x, int y) { return QPoint(x + 2, y + 1); }},
      {"past the edges", QRectF(-1, 2, 4, 3), QSize(4, 3),
       [](int x, int y) { return (x < 1 || y + 2 >= kH) ? QPoint(-1, -1) : QPoint(x - 1, y + 2); }},
      {"half (HiDPI)", QRectF(0, 0, 6, 4), QSize(3, 2), [](int x, int y) { return QPoint(2 * x + 1, 2 * y + 1); }},
      {"2 over 3 (1.5)", QRectF(0, 0, 6, 3), QSize(4, 2),
       [](int x, int y) { return QPoint(int((x + 0.5) * 1.5), int((y + 0.5) * 1.5)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PixelBuffer out(c.out.width() + 2, c.out.height() + 1);  // larger than the frame
    out.view().fill(QRect(0, 0, out.width(), out.height()), 0x12345678u);
    convertStreamPixels(reinterpret_cast<const uchar*>(src.data()), kW * 4, QSize(kW, kH), c.source, out.view(), c.out,
                        RowOrder::BottomUp);
    for (int y = 0; y < c.out.height(); ++y)
      for (int x = 0; x < c.out.width(); ++x) {
        const QPoint s = c.from(x, y);
        const quint32 want = s.x() < 0 ? black : expectPixel(s.x(), s.y());
        EXPECT_EQ(out.view().pixel(x, c.out.height() - 1 - y), want) << "output " << x << "," << y;
      }
    // Nothing outside the frame is written.
    EXPECT_EQ(out.view().pixel(c.out.width(), 0), 0x12345678u);
    EXPECT_EQ(out.view().pixel(0, c.out.height()), 0x12345678u);
  }
}

TEST(StreamPixelsTest, WritesOnlyThePartAskedFor) {
  const std::vector<quint32> src = picture(6, 4);
  PixelBuffer out(6, 4);
  out.view().fill(QRect(0, 0, 6, 4), 0x12345678u);
  // Rows 1 and 2 (top-down), columns 2 to 4 of the output.
  convertStreamPixels(reinterpret_cast<const uchar*>(src.data()), 24, QSize(6, 4), QRectF(0, 0, 6, 4), out.view(), QSize(6, 4),
                      RowOrder::TopDown, QRect(2, 1, 3, 2));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 2 && x <= 4 && y >= 1 && y <= 2;
      EXPECT_EQ(out.view().pixel(x, y), inside ? (0xff000000u | quint32(y) << 16 | quint32(x) << 8 | 1u) : 0x12345678u)
          << x << "," << y;
    }
}

TEST(ScreenCastGrantTest, TravelsAsTheRequestsEntryWithADescriptorOfItsOwn) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ScreenCastGrant grant;
  grant.pipeWireFd = pair[0];
  grant.node = 57;
  grant.sourceType = ScreenCastSource::Window;
  grant.cursorMode = ScreenCastCursor::Metadata;
  grant.area = QRect(0, 0, 800, 600);
  const QVariantMap entry = encodeScreenCastGrant(grant);
  QString error;
  const std::optional<ScreenCastGrant> back = decodeScreenCastGrant(entry, &error);
  ASSERT_TRUE(back) << qPrintable(error);
  EXPECT_EQ(back->node, 57u);
  EXPECT_EQ(back->sourceType, ScreenCastSource::Window);
  EXPECT_EQ(back->cursorMode, ScreenCastCursor::Metadata);
  EXPECT_EQ(back->area, grant.area);
  // Its own descriptor, on the same socket.
  EXPECT_NE(back->pipeWireFd, pair[0]);
  EXPECT_EQ(::write(back->pipeWireFd, "x", 1), 1);
  char c = 0;
  EXPECT_EQ(::read(pair[1], &c, 1), 1);
  ::close(back->pipeWireFd);

  // A malformed entry, and a descriptor that is no socket, are refused with the key.
  QTemporaryFile file;
  ASSERT_TRUE(file.open());
  QVariantMap notSocket = entry;
  notSocket.insert("pipeWire", QVariant::fromValue(QDBusUnixFileDescriptor(file.handle())));
  QVariantMap noArea = entry;
  noArea.remove("area");
  QVariantMap badNode = entry;
  badNode.insert("node", QStringLiteral("57"));
  const struct {
    QVariant entry;
    const char* says;
  } bad[] = {{notSocket, "pipeWire: not a socket"}, {noArea, "area"}, {badNode, "node"}, {QVariant(3), "dictionary"}};
  for (const auto& b : bad) {
    EXPECT_FALSE(decodeScreenCastGrant(b.entry, &error));
    EXPECT_TRUE(error.startsWith("screenCast.") && error.contains(b.says)) << qPrintable(error);
  }
  ::close(pair[0]);
  ::close(pair[1]);
}

}  // namespace
}  // namespace tvx
