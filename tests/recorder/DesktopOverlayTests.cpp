// The desktop cover's colour from the request's colour archive.

#include <gtest/gtest.h>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/graphics/GraphicsCodecs.h"
#include "recorder/DesktopOverlay.h"

namespace tvx::recorder {
namespace {

TEST(DesktopOverlayColorTest, DecodesTheArchiveAndFallsBackToBlack) {
  registerGraphicsValueCodecs();
  const QByteArray blue = archivedDataWithRootObject(QVariant::fromValue(Color::deviceRGB(0, 0, 1)));
  const QByteArray grey = archivedDataWithRootObject(QVariant::fromValue(Color::calibratedWhite(0.5f)));
  const QByteArray notAColour = archivedDataWithRootObject(QVariant(QStringLiteral("blue")));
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
      {"not an archive", "bplist00garbage", 0x000000, true},
      {"an archive of a string", notAColour, 0x000000, true},
  };
  for (const Case& c : cases) {
    LogCapture log;
    const quint32 pixel = DesktopOverlay::pixelForColor(DesktopOverlay::decodeFillColor(c.archive));
    EXPECT_EQ(pixel, c.pixel) << c.name;
    EXPECT_EQ(!log.lines().isEmpty(), c.logged) << c.name;
    if (c.logged && !log.lines().isEmpty()) {
      EXPECT_TRUE(log.lines().first().startsWith("desktopFillColor")) << c.name;
    }
  }
}

}  // namespace
}  // namespace tvx::recorder
