/*
 * Answers the browser from a plain vector of items and writes down what the browser asks for. A
 * test sets the answer flags, drives the browser and then compares the recorded lists. Removals
 * and moves are recorded before the preset answer is returned, so refused requests show up as
 * well. The items themselves are not changed by any callback, so the item count stays the same
 * after a granted removal or move.
 */
#pragma once
// A data source and delegate for the image browser suites: items with a title and either a
// picture, a path or neither, and a record of every optional call.

#include <QMenu>
#include <QStringList>
#include <vector>

#include "QuorvelMacCore/QVImageBrowser.h"
#include "platform/graphics/GraphicsContext.h"

namespace qv::test {

struct FakeItem {
  QVariant id;
  QString title;
  tvx::Image image;
  QString path;
};

// A picture of one colour.
inline tvx::Image solidImage(float w, float h, const tvx::Color& color = tvx::Color::redColor()) {
  tvx::Image image(tvx::Size(w, h));
  tvx::ImageFocus focus(image);
  tvx::GraphicsContext::current()->setFillColor(color);
  tvx::GraphicsContext::current()->fillRect(tvx::Rect(0, 0, w, h));
  return image;
}

class FakeSource : public QVImageBrowserDataSource, public QVImageBrowserDelegate {
 public:
  std::vector<FakeItem> items;
  // When false, the remove, write and move calls return nullopt and record nothing, like a data
  // source that does not implement them. That differs from answering false, which is a refusal.
  bool answersOptional = true;
  bool removeAnswer = true;
  bool writeAnswer = false;
  bool moveAnswer = true;
  bool givesMenus = false;
  QMenu menu;
  QList<tvx::IndexSet> removed;
  QList<std::pair<tvx::IndexSet, quint32>> moves;
  QList<quint32> doubleClicks;
  QList<quint16> keys;

  // Identifiers and titles both follow the index, so item 4 has ID 4 and the title "Item 4". Image
  // and path stay empty until a test fills them in.
  explicit FakeSource(int n = 0) {
    for (int i = 0; i < n; ++i) items.push_back({QVariant(i), QStringLiteral("Item %1").arg(i), {}, {}});
  }

  quint32 numberOfItemsInImageBrowser(QVImageBrowser*) override { return quint32(items.size()); }
  QVariant imageBrowserItemIDAtIndex(QVImageBrowser*, quint32 i) override { return items.at(i).id; }
  QString imageBrowserTitleOfItemAtIndex(QVImageBrowser*, quint32 i) override { return items.at(i).title; }
  void imageBrowserImageOrPathOfItemAtIndex(QVImageBrowser*, tvx::Image* image, QString* path, quint32 i) override {
    *image = items.at(i).image;
    *path = items.at(i).path;
  }
  std::optional<bool> imageBrowserRemoveItemsAtIndexes(QVImageBrowser*, const tvx::IndexSet& set) override {
    if (!answersOptional) return std::nullopt;
    removed << set;
    return removeAnswer;
  }
  std::optional<bool> imageBrowserWriteItemsAtIndexes(QVImageBrowser*, const tvx::IndexSet& set, QMimeData* data) override {
    if (!answersOptional) return std::nullopt;
    // The payload is the number of items as text, so two dragged items give "2".
    if (writeAnswer) data->setData(QStringLiteral("application/x-test-items"), QByteArray::number(set.count()));
    return writeAnswer;
  }
  std::optional<bool> imageBrowserMoveItemsAtIndexes(QVImageBrowser*, const tvx::IndexSet& set, quint32 gap) override {
    if (!answersOptional) return std::nullopt;
    moves.append({set, gap});
    return moveAnswer;
  }
  void imageBrowserItemWasDoubleClickedAtIndex(QVImageBrowser*, quint32 i) override { doubleClicks << i; }
  bool answersImageBrowserMenuForEvent() const override { return givesMenus; }
  QMenu* imageBrowserMenuForEvent(QVImageBrowser*, const QPoint&) override { return &menu; }
  bool imageBrowserKeyPressed(QVImageBrowser*, quint16 code) override {
    keys << code;
    return true;
  }
};

}  // namespace qv::test
