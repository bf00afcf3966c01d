#include "QuorvelMacCore/QVMTokenText.h"

#include <QStringDecoder>
#include <algorithm>
#include <cctype>
#include <vector>

namespace qv {

QStringList tokensFromText(const QString& text, const QString& splitString) {
  QStringList tokens;
  const QStringList pieces = splitString.isEmpty() ? QStringList{text} : text.split(splitString);
  for (const QString& piece : pieces)
    if (!piece.isEmpty()) tokens << piece;
  return tokens;
}

QList<TextRange> plainRuns(const QString& fieldText) {
  QList<TextRange> runs;
  qsizetype start = -1;
  for (qsizetype i = 0; i <= fieldText.size(); ++i) {
    const bool plain = i < fieldText.size() && fieldText[i] != kTokenCharacter;
    if (plain && start < 0) start = i;
    if (!plain && start >= 0) {
      runs.append({start, i - start});
      start = -1;
    }
  }
  return runs;
}

bool selectionIntersectsRange(const QList<TextRange>& selection, const TextRange& range) {
  for (const TextRange& s : selection) {
    if (s.length == 0) {
      if (s.location >= range.location && s.location <= range.end()) return true;
    } else if (s.location < range.end() && range.location < s.end()) {
      return true;
    }
  }
  return false;
}

std::optional<TokenRun> runToTokenise(const QString& fieldText, const QList<TextRange>& selection, bool ignoreSelection) {
  for (const TextRange& run : plainRuns(fieldText)) {
    const QString trimmed = fieldText.mid(run.location, run.length).trimmed();
    if (trimmed.isEmpty()) continue;
    if (ignoreSelection || !selectionIntersectsRange(selection, run)) return TokenRun{run, trimmed};
  }
  return std::nullopt;
}

std::optional<TextRange> rangeForUserCompletion(const QString& fieldText, qsizetype insertionPoint) {
  if (insertionPoint <= 0 || insertionPoint > fieldText.size()) return std::nullopt;
  if (fieldText[insertionPoint - 1] == kTokenCharacter) return std::nullopt;
  qsizetype start = insertionPoint;
  while (start > 0 && fieldText[start - 1] != kTokenCharacter) --start;
  return TextRange{start, insertionPoint - start};
}

namespace {

// Groups whose content is no text of the document.
bool isDestination(const QByteArray& word) {
  static const char* const kDestinations[] = {
      "fonttbl", "colortbl", "stylesheet", "info", "pict", "header", "footer", "headerl", "headerr", "footerl",
      "footerr", "footnote", "object", "themedata", "colorschememapping", "latentstyles", "datastore", "xmlnstbl",
      "listtable", "listoverridetable", "rsidtbl", "generator", "filetbl", "expandedcolortbl", "fldinst",
  };
  for (const char* d : kDestinations)
    if (word == d) return true;
  return false;
}

}  // namespace

QString plainTextFromRtf(const QByteArray& rtf) {
  QString out;
  struct Group {
    bool skip = false;
    int unicodeSkip = 1;  // fallback characters after \uN (\ucN)
  };
  std::vector<Group> stack{Group{}};
  constexpr size_t kMaxDepth = 256;
  int pendingSkip = 0;  // fallback characters still to drop after a \uN
  QStringDecoder cp1252("windows-1252");
  const qsizetype n = rtf.size();
  bool groupStart = false;
  auto put = [&](const QString& s) {
    if (stack.back().skip) return;
    if (pendingSkip > 0) {
      pendingSkip -= int(s.size());
      return;
    }
    out += s;
  };
  for (qsizetype i = 0; i < n;) {
    const char c = rtf[i];
    if (c == '{') {
      if (stack.size() >= kMaxDepth) break;
      stack.push_back(stack.back());
      groupStart = true;
      ++i;
      continue;
    }
    if (c == '}') {
      if (stack.size() > 1) stack.pop_back();
      groupStart = false;
      pendingSkip = 0;
      ++i;
      continue;
    }
    if (c == '\\') {
      if (i + 1 >= n) break;
      const char next = rtf[i + 1];
      if (next == '\\' || next == '{' || next == '}') {
        put(QString(QLatin1Char(next)));
        i += 2;
        groupStart = false;
        continue;
      }
      if (next == '\'') {
        if (i + 3 >= n) break;
        bool ok = false;
        const int code = rtf.mid(i + 2, 2).toInt(&ok, 16);
        if (ok) {
          const char byte = char(code);
          put(cp1252.decode(QByteArray(&byte, 1)));
        }
        i += 4;
        groupStart = false;
        continue;
      }
      if (next == '*') {
        if (groupStart) stack.back().skip = true;
        i += 2;
        continue;
      }
      if (!std::isalpha(static_cast<unsigned char>(next))) {
        // A control symbol: "\~" is a non-breaking space, "\-" an optional hyphen, the rest nothing.
        if (next == '~') put(QString(QChar(0xa0)));
        i += 2;
        groupStart = false;
        continue;
      }
      qsizetype j = i + 1;
      while (j < n && std::isalpha(static_cast<unsigned char>(rtf[j]))) ++j;
      const QByteArray word = rtf.mid(i + 1, j - i - 1);
      bool hasNumber = false;
      qint64 number = 0;
      bool negative = false;
      if (j < n && rtf[j] == '-') {
        negative = true;
        ++j;
      }
      int digits = 0;
      while (j < n && std::isdigit(static_cast<unsigned char>(rtf[j])) && digits < 10) {
        number = number * 10 + (rtf[j] - '0');
        hasNumber = true;
        ++digits;
        ++j;
      }
      while (j < n && std::isdigit(static_cast<unsigned char>(rtf[j]))) ++j;  // absurd numbers
      if (negative) number = -number;
      if (j < n && rtf[j] == ' ') ++j;  // the delimiter belongs to the control word
      i = j;
      if (groupStart && isDestination(word)) stack.back().skip = true;
      groupStart = false;
      if (word == "par" || word == "line") {
        put(QStringLiteral("\n"));
      } else if (word == "tab") {
        put(QStringLiteral("\t"));
      } else if (word == "uc" && hasNumber) {
        stack.back().unicodeSkip = int(std::clamp<qint64>(number, 0, 16));
      } else if (word == "u" && hasNumber) {
        qint64 code = number < 0 ? number + 65536 : number;
        if (code >= 0 && code <= 0xffff) {
          const QChar ch{char16_t(code)};
          if (!stack.back().skip && pendingSkip <= 0) out += ch;
        }
        pendingSkip = stack.back().unicodeSkip;
      }
      continue;
    }
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    // Plain bytes up to the next special character.
    qsizetype j = i;
    while (j < n && rtf[j] != '\\' && rtf[j] != '{' && rtf[j] != '}' && rtf[j] != '\r' && rtf[j] != '\n') ++j;
    const QString text = cp1252.decode(rtf.mid(i, j - i));
    for (const QChar ch : text) put(QString(ch));
    groupStart = false;
    i = j;
  }
  return out;
}

}  // namespace qv
