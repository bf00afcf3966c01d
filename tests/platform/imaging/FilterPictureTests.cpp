// Every filter with its defaults on a photo-like picture. When the environment variable
// TAVOLUX_FILTER_PICTURES names a folder, the pictures are written there as <filter>.png (and
// the input as _input.png) for a person to look at; they are never kept in the repository.
// Transitions are shown half-way (their default time shows the first picture unchanged).
// When TAVOLUX_FILTER_PICTURES_BEFORE names a folder of pictures written earlier, each picture
// is compared with its earlier version and the differences are printed (nothing fails).

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <vector>

#include "ImagingTestSupport.h"
#include "platform/imaging/Filter.h"

namespace tvx {
namespace {

TEST(FilterPictures, EveryFilterDrawsThePhotoWithItsDefaults) {
  const QString folder = qEnvironmentVariable("TAVOLUX_FILTER_PICTURES");
  const QString before = qEnvironmentVariable("TAVOLUX_FILTER_PICTURES_BEFORE");
  if (!folder.isEmpty()) {
    ASSERT_TRUE(QDir().mkpath(folder)) << folder.toStdString();
  }
  const QImage photo = test::photoImage(480, 360);
  const QImage second = test::photoImage(480, 360).mirrored(true, false);
  const FilterRect rect(0, 0, 480, 360);
  if (!folder.isEmpty()) photo.save(QDir(folder).filePath(QStringLiteral("_input.png")));
  std::vector<std::pair<QString, QImage>> sheet;
  for (const QString& name : Filter::filterNamesInCategory(QString())) {
    if (name.startsWith(QLatin1String("Test"))) continue;
    SCOPED_TRACE(name.toStdString());
    auto f = Filter::filterWithName(name);
    bool first = true;
    for (const auto& d : f->inputDescriptions()) {
      if (d.attributeClass != FilterAttributeClass::Image) continue;
      // The backside and shading pictures are optional; the defaults have none.
      if (d.key == QLatin1String("inputBacksideImage") || d.key == QLatin1String("inputShadingImage")) continue;
      f->setValue(QVariant::fromValue(FilterImage(first ? photo : second)), d.key);
      first = false;
    }
    if (name.endsWith(QLatin1String("Transition")) && name != QLatin1String("WhiteTransition")) f->setValue(0.5, "inputTime");
    QImage out = f->outputImage().render(rect);
    ASSERT_EQ(out.size(), photo.size());
    if (!before.isEmpty()) {
      const QImage earlier(QDir(before).filePath(name + QStringLiteral(".png")));
      if (!earlier.isNull()) {
        const auto d = test::compareImages(out, earlier.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        std::printf("%-28s largest difference %3d, %5.2f%% of pixels by more than 2\n", qPrintable(name),
                    d.maxDifference, d.changedFraction * 100);
      }
    }
    if (!folder.isEmpty()) {
      EXPECT_TRUE(out.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
      sheet.push_back({name, out});
    }
  }
  if (folder.isEmpty()) return;
  // All of them on one sheet at half size, each under its name, on a grey checkerboard that
  // shows transparency.
  const int columns = 6, cw = 240, ch = 180 + 16;
  const int rows = int(sheet.size() + columns - 1) / columns;
  QImage all(columns * cw, rows * ch, QImage::Format_ARGB32_Premultiplied);
  all.fill(QColor(60, 60, 60));
  QPainter p(&all);
  for (size_t k = 0; k < sheet.size(); ++k) {
    const int x = int(k % columns) * cw, y = int(k / columns) * ch;
    for (int cy = 0; cy < 180; cy += 10)
      for (int cx = 0; cx < 240; cx += 10)
        p.fillRect(x + cx, y + 16 + cy, 10, 10, ((cx + cy) / 10) % 2 ? QColor(150, 150, 150) : QColor(200, 200, 200));
    p.drawImage(QRect(x, y + 16, 240, 180), sheet[k].second);
    p.setPen(Qt::white);
    p.drawText(QRect(x + 2, y, cw - 4, 16), Qt::AlignLeft | Qt::AlignVCenter, sheet[k].first);
  }
  p.end();
  EXPECT_TRUE(all.save(QDir(folder).filePath(QStringLiteral("_all.png"))));
}

}  // namespace
}  // namespace tvx
