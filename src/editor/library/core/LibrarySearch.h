#pragma once
// The search of the editor's libraries (effects, objects): the text typed into a library's search
// field is split at single spaces into words, empty pieces skipped, and an item is shown when its
// display name contains every word, ignoring case and diacritics ("displayName CONTAINS[cd] word"
// for each word, all together). Comparing folds both sides the same way: canonical decomposition,
// combining marks dropped, then case folding ("Café", "CAFE" and "cafe" all match "cafe").

#include <QString>
#include <QStringList>

namespace tvx {

// The text a name is compared by: decomposed, without combining marks, case folded.
QString foldedForLibrarySearch(const QString& text);

class LibrarySearch {
 public:
  LibrarySearch() = default;
  explicit LibrarySearch(const QString& typed);

  // No word: the library shows everything.
  bool isEmpty() const { return words_.isEmpty(); }
  // The folded words, in typed order.
  const QStringList& words() const { return words_; }

  // Whether the display name holds every word.
  bool matches(const QString& displayName) const { return matchesFolded(foldedForLibrarySearch(displayName)); }
  // The same for a name already folded with foldedForLibrarySearch (libraries fold their names
  // once, not at every key typed).
  bool matchesFolded(const QString& foldedName) const;

 private:
  QStringList words_;
};

}  // namespace tvx
