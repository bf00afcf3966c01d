#pragma once
// The token field's text rules, without widgets. The field's text is a string in which every
// token is one object character (U+FFFC) and everything else is plain text the user typed.
//
//   tokensFromText        the pieces of a text cut at every split string; empty pieces vanish
//   plainRuns             the runs of plain text between tokens
//   selectionIntersectsRange  any selected range overlaps; an insertion point touching the
//                         range at its start or end counts
//   runToTokenise         the first run that becomes a token: trimmed of white space, not empty,
//                         and (unless the selection is ignored) not meeting the selection
//   rangeForUserCompletion  the plain run that ends at the insertion point; none at 0 or right
//                         after a token
//   plainTextFromRtf      the text of RTF data: groups that are destinations (font and colour
//                         tables, pictures, "\*" groups) and control words dropped, "\par" and
//                         "\line" as new lines, "\tab" as a tab, "\'hh" (Windows-1252) and
//                         "\uN" kept; malformed data gives the text read so far

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qv {

inline constexpr QChar kTokenCharacter = QChar(0xfffc);

struct TextRange {
  qsizetype location = 0;
  qsizetype length = 0;
  qsizetype end() const { return location + length; }
  friend bool operator==(const TextRange& a, const TextRange& b) {
    return a.location == b.location && a.length == b.length;
  }
};

struct TokenRun {
  TextRange range;    // the run in the field's text
  QString trimmed;    // its text without white space at both ends
};

QStringList tokensFromText(const QString& text, const QString& splitString);
QList<TextRange> plainRuns(const QString& fieldText);
bool selectionIntersectsRange(const QList<TextRange>& selection, const TextRange& range);
std::optional<TokenRun> runToTokenise(const QString& fieldText, const QList<TextRange>& selection, bool ignoreSelection);
std::optional<TextRange> rangeForUserCompletion(const QString& fieldText, qsizetype insertionPoint);
QString plainTextFromRtf(const QByteArray& rtf);

}  // namespace qv
