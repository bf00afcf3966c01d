// The pictures and key tables that the clip overlays and the click preview load by name.
#include <gtest/gtest.h>

#include <QImage>

#include "platform/foundation/Strings.h"
#include "platform/graphics/Image.h"

namespace tvx {
namespace {

QImage resourceImage(const QString& file) { return Image::fromFile(resourcePath(QStringLiteral("images/") + file)).qimage(); }

TEST(OverlayResources, PicturesLoadWithTheirShapes) {
  for (const char* name : {"arrow-up.png", "arrow-down.png", "arrow-left.png", "arrow-right.png"}) {
    const QImage arrow = resourceImage(QString::fromLatin1(name));
    ASSERT_EQ(arrow.size(), QSize(32, 32)) << name;
    EXPECT_EQ(qAlpha(arrow.pixel(16, 16)), 255) << name;  // the shaft crosses the middle
    EXPECT_EQ(qAlpha(arrow.pixel(0, 0)), 0) << name;
  }
  const QImage cursor = resourceImage(QStringLiteral("arrowCursor.png"));
  ASSERT_FALSE(cursor.isNull());
  EXPECT_GT(qAlpha(cursor.pixel(0, 0)), 128);                                   // the tip: top left
  EXPECT_EQ(qAlpha(cursor.pixel(cursor.width() - 1, 0)), 0);
  const QImage shine = resourceImage(QStringLiteral("restrictedshine.tiff"));  // read through the TIFF plug-in
  ASSERT_EQ(shine.size(), QSize(64, 64));
  EXPECT_GT(qAlpha(shine.pixel(20, 20)), qAlpha(shine.pixel(63, 63)));
}

TEST(OverlayResources, KeySymbolsAndModifierNames) {
  struct Case { const char* code; const char* text; };
  for (const Case& c : {Case{"13", "\u21a9"}, Case{"9", "\u21e5"}, Case{"27", "\u238b"}, Case{"127", "\u232b"},
                        Case{"4286553071", "\u2191"}, Case{"4286618607", "\u2193"}, Case{"4286815215", "F1"}}) {
    EXPECT_EQ(localizedString(QString::fromLatin1(c.code), QStringLiteral("SpecialChars")), QString::fromUtf8(c.text))
        << c.code;
  }
  EXPECT_EQ(localizedString(QStringLiteral("97"), QStringLiteral("SpecialChars"), QStringLiteral("97")), QStringLiteral("97"));
  EXPECT_EQ(localizedString(QStringLiteral("ShiftModifier")), QStringLiteral("Shift"));
  EXPECT_EQ(localizedString(QStringLiteral("ControlModifier")), QStringLiteral("Ctrl"));
  EXPECT_EQ(localizedString(QStringLiteral("AltModifier")), QStringLiteral("Alt"));
  EXPECT_EQ(localizedString(QStringLiteral("CommandModifier")), QStringLiteral("Super"));
}

}  // namespace
}  // namespace tvx
