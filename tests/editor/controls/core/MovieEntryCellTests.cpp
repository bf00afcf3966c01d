// The movie entry cell's rules: the line bands of a row, the texts of full and condensed rows,
// the name editor's frame and selection, and when selected colours apply.

#include <gtest/gtest.h>

#include "composition/CoreClasses.h"
#include "editor/controls/core/MovieEntryCellLayout.h"
#include "library/MovieEntry.h"

namespace tvx::controls {
namespace {

// The core classes are registered before the entry is allocated. The folder is arbitrary, since
// the cell's title shows only the last part of the path.
Ref<MovieEntry> entry(const QString& name) {
  registerCoreClasses();
  auto e = alloc<MovieEntry>();
  e->initWithPath("/a/b/" + name);
  return e;
}

// Fills in the movie's facts by hand and marks them as loaded; without that mark the cell shows
// the title alone. The fixed creation date is the one the text tests format for comparison.
Ref<MovieEntry> loaded(QSizeF size, double seconds, int video, int audio) {
  auto e = entry("Talk.mov");
  e->setInfoLoaded(true);
  e->setDimensions(size);
  e->setDuration(seconds);
  e->setNumberVideoTracks(video);
  e->setNumberAudioTracks(audio);
  e->setCreationDate(QDateTime(QDate(2012, 1, 2), QTime(10, 11, 12)));
  return e;
}

TEST(MovieEntryCellTest, EightyPointRowBands) {
  // An inset of 4 leaves 292 x 72. The height is shared by 5.2 lines, 1.2 for the title and 1 for
  // each of the four below, so a line is 72 / 5.2 = 13.85 high and the title 16.6.
  const auto bands = movieEntryCellBands(QRectF(10, 100, 300, 80), false);
  EXPECT_NEAR(bands.title.height(), 16.6, 0.05);
  EXPECT_EQ(bands.title.topLeft(), QPointF(14, 104));
  EXPECT_EQ(bands.title.width(), 292);
  const double starts[] = {16.6, 30.5, 44.3, 58.2};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(bands.lines[i].y() - 104, starts[i], 0.05) << i;
    EXPECT_NEAR(bands.lines[i].height(), 72 / 5.2, 1e-5);
  }
  // A condensed row has the same title share but two lines below it, hence 3.2. At height 40 a
  // line is 32 / 3.2 = 10, the title is 12, and the second line ends at 4 + 12 + 20 = 36.
  EXPECT_FLOAT_EQ(movieEntryCellNumberOfLines(true), 3.2f);
  const auto condensed = movieEntryCellBands(QRectF(0, 0, 100, 40), true);
  EXPECT_NEAR(condensed.title.height(), 1.2 * 32 / 3.2, 1e-5);
  EXPECT_NEAR(condensed.lines[1].bottom(), 36, 1e-5);
}

TEST(MovieEntryCellTest, FullAndCondensedTexts) {
  const QString date = movieEntryDateString(QDateTime(QDate(2012, 1, 2), QTime(10, 11, 12)));
  EXPECT_EQ(date, "Jan 2, 2012, 10:11:12 AM");

  auto movie = loaded({1280, 720}, 75, 1, 0);
  auto condensed = movieEntryCellText(*movie, true);
  EXPECT_EQ(condensed.title, "Talk.mov");
  // The two forms differ on purpose: the condensed one joins the size with a plain letter x and
  // leaves out zero hours, while the full one uses the multiplication sign and writes the hours
  // even when they are 00.
  EXPECT_EQ(condensed.lines[0], "1280 x 720 / 01:15");
  EXPECT_EQ(condensed.lines[1], date + " / Video & No audio");
  EXPECT_TRUE(condensed.lines[2].isEmpty() && condensed.lines[3].isEmpty());
  auto full = movieEntryCellText(*movie, false);
  EXPECT_EQ(full.lines[0], "Size: 1280 × 720");
  EXPECT_EQ(full.lines[1], "Duration: 00:01:15");
  EXPECT_EQ(full.lines[2], "1 video track");
  EXPECT_EQ(full.lines[3], date);

  // 3725 seconds are 3600 + 120 + 5, so here the condensed form has hours to show as well.
  EXPECT_EQ(movieEntryCellText(*loaded({640, 480}, 3725, 1, 1), true).lines[0], "640 x 480 / 01:02:05");
  EXPECT_EQ(movieEntryCellText(*loaded({640, 480}, 3725, 1, 1), false).lines[1], "Duration: 01:02:05");
  // The full text counts tracks, with a plural from two up, and drops a kind that has none,
  // whereas the condensed text names the missing kind.
  EXPECT_EQ(movieEntryCellText(*loaded({640, 480}, 9, 2, 1), false).lines[2], "2 video tracks / 1 audio track");
  EXPECT_EQ(movieEntryCellText(*loaded({640, 480}, 9, 0, 3), false).lines[2], "3 audio tracks");

  // A loaded movie without a picture: no size or duration, the track texts still shown.
  auto sound = loaded({0, 0}, 0, 0, 0);
  const auto soundText = movieEntryCellText(*sound, true);
  EXPECT_TRUE(soundText.lines[0].isEmpty());
  EXPECT_EQ(soundText.lines[1], date + " / No video & No audio");
  EXPECT_TRUE(movieEntryCellText(*sound, false).lines[2].isEmpty());
}

TEST(MovieEntryCellTest, BrokenAndUnloadedEntries) {
  for (bool condensed : {false, true}) {
    // The entry has its size, duration and tracks loaded, yet being broken outranks them: the
    // message takes the first line and the others stay empty.
    auto broken = loaded({1280, 720}, 75, 1, 1);
    broken->setIsBroken(true);
    const auto text = movieEntryCellText(*broken, condensed);
    EXPECT_EQ(text.title, "Talk.mov");
    EXPECT_EQ(text.lines[0], "This movie cannot be opened.");
    for (int i = 1; i < 4; ++i) EXPECT_TRUE(text.lines[i].isEmpty()) << i;

    const auto unloaded = movieEntryCellText(*entry("New.mov"), condensed);
    EXPECT_EQ(unloaded.title, "New.mov");
    for (const QString& line : unloaded.lines) EXPECT_TRUE(line.isEmpty()) << condensed;
  }
  EXPECT_EQ(movieEntryDateString(QDateTime()), "No date");
}

TEST(MovieEntryCellTest, EditorFrameSelectionAndColours) {
  // Inset by 3, the 17-point text centred in the 1.2-line title band.
  const QRectF frame = movieEntryCellEditorFrame(QRectF(0, 0, 200, 80), false, 17);
  // Here the inset is 3, not the 4 of the drawn bands, so the title band is 1.2 * 74 / 5.2 = 17.08
  // high and the 17-point editor sits about 0.04 below its top.
  EXPECT_NEAR(frame.y(), 3 + (1.2 * 74 / 5.2 - 17) / 2, 1e-5);
  EXPECT_EQ(frame.x(), 3);
  EXPECT_EQ(frame.width(), 194);
  EXPECT_EQ(frame.height(), 17);

  const struct { const char* name; int length; } names[] = {
      {"2012-01-02 10.11.12.mov", 19}, {"Talk.mov", 4}, {"noextension", 11}, {".hidden", 7}, {"trailing.", 9}, {"", 0}};
  // The selection stops before the last dot, so the dots inside a time stay selected: 19 of 23
  // characters. A dot that is the first or last character starts no extension, and the whole name
  // is selected.
  for (const auto& n : names) EXPECT_EQ(movieEntryCellSelectionLength(n.name), n.length) << n.name;

  // All three conditions must hold; each later row turns off just one of them.
  const struct { bool active, focus, highlighted, selected; } colours[] = {
      {true, true, true, true}, {false, true, true, false}, {true, false, true, false}, {true, true, false, false}};
  for (const auto& c : colours)
    EXPECT_EQ(movieEntryCellUsesSelectedColours(c.active, c.focus, c.highlighted), c.selected)
        << c.active << c.focus << c.highlighted;
}

}  // namespace
}  // namespace tvx::controls
