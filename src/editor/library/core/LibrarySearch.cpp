/*
 * Reduces typed words and item names to the same folded form, so that matching is a plain
 * substring test.
 */
#include "editor/library/core/LibrarySearch.h"

namespace tvx {

namespace {
bool isCombiningMark(QChar c) {
  const QChar::Category category = c.category();
  return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
         category == QChar::Mark_Enclosing;
}
}  // namespace

QString foldedForLibrarySearch(const QString& text) {
  // Decomposition splits "é" into "e" and a combining accent, which the loop below can then drop.
  const QString decomposed = text.normalized(QString::NormalizationForm_D);
  QString kept;
  kept.reserve(decomposed.size());
  for (QChar c : decomposed)
    if (!isCombiningMark(c)) kept.append(c);
  return kept.toCaseFolded();
}

LibrarySearch::LibrarySearch(const QString& typed) {
  for (const QString& piece : typed.split(QLatin1Char(' '), Qt::SkipEmptyParts))
    words_.append(foldedForLibrarySearch(piece));
}

bool LibrarySearch::matchesFolded(const QString& foldedName) const {
  // With no words the loop never runs, so every name matches.
  for (const QString& word : words_)
    if (!foldedName.contains(word)) return false;
  return true;
}

}  // namespace tvx
