// The desktop cover's colour from a colour archive of either form, and the non-keyed form's
// round trip.

#include <gtest/gtest.h>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/GraphicsCodecs.h"
#include "recorder/DesktopOverlay.h"

namespace tvx::recorder {
namespace {

// Colour archives, good and damaged, go through decodeFillColor and then pixelForColor, and each
// is checked for its pixel and for whether a complaint was logged. The second test leaves the
// overlay out and checks the non-keyed writer and reader against each other. Together they fix
// that a damaged archive ends in black with a log line, while an empty one gives black silently.
TEST(DesktopOverlayColorTest, DecodesTheArchiveAndFallsBackToBlack) {
  registerGraphicsValueCodecs();
  const QByteArray blue = archivedDataWithRootObject(QVariant::fromValue(Color::deviceRGB(0, 0, 1)));
  // A white of 0.5 is 127.5 of 255 and is expected to round up, to 0x80 in all three channels.
  const QByteArray grey = archivedDataWithRootObject(QVariant::fromValue(Color::calibratedWhite(0.5f)));
  const QByteArray notAColour = archivedDataWithRootObject(QVariant(QStringLiteral("blue")));
  // The alpha of one half must not darken the result: the expected pixel is still full red.
  const QByteArray nonKeyedRed = nonKeyedArchivedColor(Color::calibratedRGB(1, 0, 0, 0.5f));
  // One archive is three bytes short and another has one byte too many; the reader has to refuse
  // both, so it must account for the exact length.
  QByteArray cut = nonKeyedRed;
  cut.chop(3);
  QByteArray longer = nonKeyedRed + "i";
  QByteArray badSpace = nonKeyedArchivedColor(Color::deviceRGB(0, 1, 0));
  // The offset is counted from the end of the class name, so it depends on the byte layout that
  // nonKeyedArchivedColor writes and must change with it.
  badSpace[badSpace.indexOf("Color") + 5 + 5 + 1] = 9;  // the colour-space number
  ASSERT_FALSE(blue.isEmpty());
  struct Case {
    const char* name;
    QByteArray archive;
    quint32 pixel;
    bool logged;
  } cases[] = {
      {"device RGB", blue, 0x0000ff, false},
      {"white space", grey, 0x808080, false},
      {"empty", {}, 0x000000, false},
      {"non-keyed", nonKeyedRed, 0xff0000, false},
      {"non-keyed white", nonKeyedArchivedColor(Color::deviceWhite(1)), 0xffffff, false},
      {"non-keyed, cut short", cut, 0x000000, true},
      {"non-keyed, with more after it", longer, 0x000000, true},
      {"non-keyed, an unknown colour space", badSpace, 0x000000, true},
      {"non-keyed, another format", QByteArray("tvxseq\x02"), 0x000000, true},
      {"not an archive", "bplist00garbage", 0x000000, true},
      {"an archive of a string", notAColour, 0x000000, true},
  };
  for (const Case& c : cases) {
    // A fresh capture for each case keeps one case's complaint from counting for the next.
    LogCapture log;
    const quint32 pixel = DesktopOverlay::pixelForColor(DesktopOverlay::decodeFillColor(c.archive));
    EXPECT_EQ(pixel, c.pixel) << c.name;
    EXPECT_EQ(!log.lines().isEmpty(), c.logged) << c.name;
    // The second condition keeps first() from being called on an empty list when the expected line
    // is missing.
    if (c.logged && !log.lines().isEmpty()) {
      EXPECT_TRUE(log.lines().first().startsWith("desktopFillColor")) << c.name;
    }
  }
}

}  // namespace
}  // namespace tvx::recorder

namespace tvx {
namespace {

TEST(NonKeyedColourArchive, RoundTripsEverySpaceExactly) {
  const Color colours[] = {Color::calibratedRGB(0.1f, 0.2f, 0.3f, 0.4f), Color::deviceRGB(1, 0, 0.123456789f),
                           Color::calibratedWhite(0.5f, 0.25f), Color::deviceWhite(0)};
  for (const Color& c : colours) {
    const Color back = unarchivedColor(nonKeyedArchivedColor(c));
    ASSERT_TRUE(back.isValid());
    EXPECT_EQ(back.colorSpace(), c.colorSpace());
    float a[4], b[4];
    c.getRGBA(a);
    back.getRGBA(b);
    // The comparison is exact, without a tolerance, so components such as 0.1f must come back as
    // the very same float.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i], b[i]);
  }
  // A default-constructed colour is archived as no bytes at all, the form that the overlay test
  // above expects to decode to black without a log line.
  EXPECT_TRUE(nonKeyedArchivedColor(Color()).isEmpty());
}

}  // namespace
}  // namespace tvx
