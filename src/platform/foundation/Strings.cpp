#include "platform/foundation/Strings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "platform/foundation/Log.h"
#include "platform/foundation/Object.h"

namespace tvx {

namespace {

struct StringsParser {
  const QString& s;
  qsizetype i = 0;
  int line = 1;
  QString error;

  bool atEnd() const { return i >= s.size(); }

  void skipSpaceAndComments() {
    while (!atEnd()) {
      QChar c = s[i];
      if (c == QLatin1Char('\n')) {
        ++line;
        ++i;
      } else if (c.isSpace()) {
        ++i;
      } else if (c == QLatin1Char('/') && i + 1 < s.size() && s[i + 1] == QLatin1Char('*')) {
        qsizetype end = s.indexOf(QLatin1String("*/"), i + 2);
        if (end < 0) {
          error = QStringLiteral("line %1: comment is not closed").arg(line);
          i = s.size();
          return;
        }
        line += int(QStringView(s).mid(i, end - i).count(QLatin1Char('\n')));
        i = end + 2;
      } else if (c == QLatin1Char('/') && i + 1 < s.size() && s[i + 1] == QLatin1Char('/')) {
        while (!atEnd() && s[i] != QLatin1Char('\n')) ++i;
      } else {
        return;
      }
    }
  }

  bool readToken(QString* out) {
    if (atEnd()) return false;
    if (s[i] == QLatin1Char('"')) return readQuoted(out);
    qsizetype start = i;
    while (!atEnd() && (s[i].isLetterOrNumber() || QStringLiteral("_.$:/-").contains(s[i]))) ++i;
    if (i == start) {
      error = QStringLiteral("line %1: unexpected character '%2'").arg(line).arg(s[i]);
      return false;
    }
    *out = s.mid(start, i - start);
    return true;
  }

  bool readQuoted(QString* out) {
    ++i;  // opening quote
    QString value;
    while (!atEnd()) {
      QChar c = s[i++];
      if (c == QLatin1Char('"')) {
        *out = value;
        return true;
      }
      if (c == QLatin1Char('\n')) ++line;
      if (c != QLatin1Char('\\')) {
        value.append(c);
        continue;
      }
      if (atEnd()) break;
      QChar e = s[i++];
      switch (e.unicode()) {
        case 'n': value.append(QLatin1Char('\n')); break;
        case 't': value.append(QLatin1Char('\t')); break;
        case 'r': value.append(QLatin1Char('\r')); break;
        case 'U':
        case 'u': {
          bool ok = false;
          uint code = s.mid(i, 4).toUInt(&ok, 16);
          if (!ok || i + 4 > s.size()) {
            error = QStringLiteral("line %1: bad \\U escape").arg(line);
            return false;
          }
          value.append(QChar(char16_t(code)));
          i += 4;
          break;
        }
        default: value.append(e); break;  // \" \\ \' and any other character stand for themselves
      }
    }
    error = QStringLiteral("line %1: string is not closed").arg(line);
    return false;
  }

  bool expect(QChar c) {
    skipSpaceAndComments();
    if (!atEnd() && s[i] == c) {
      ++i;
      return true;
    }
    error = QStringLiteral("line %1: expected '%2'").arg(line).arg(c);
    return false;
  }
};

}  // namespace

QHash<QString, QString> parseStringsFile(const QString& text, QString* error) {
  QHash<QString, QString> table;
  StringsParser p{text, 0, 1, {}};
  if (!text.isEmpty() && text[0] == QChar(0xFEFF)) p.i = 1;
  while (true) {
    p.skipSpaceAndComments();
    if (p.atEnd() || !p.error.isEmpty()) break;
    QString key, value;
    if (!p.readToken(&key)) break;
    p.skipSpaceAndComments();
    if (!p.atEnd() && p.s[p.i] == QLatin1Char(';')) {  // "key"; means key = key
      ++p.i;
      table.insert(key, key);
      continue;
    }
    if (!p.expect(QLatin1Char('='))) break;
    p.skipSpaceAndComments();
    if (!p.readToken(&value)) break;
    if (!p.expect(QLatin1Char(';'))) break;
    table.insert(key, value);
  }
  if (error) *error = p.error;
  return table;
}

StringTables& StringTables::shared() {
  static StringTables tables;
  return tables;
}

const QHash<QString, QString>& StringTables::table(const QString& name) {
  auto it = tables_.find(name);
  if (it != tables_.end()) return it.value();
  QHash<QString, QString> entries;
  QFile file(resourcePath(QStringLiteral("strings/%1.strings").arg(name)));
  if (file.open(QIODevice::ReadOnly)) {
    QString error;
    entries = parseStringsFile(QString::fromUtf8(file.readAll()), &error);
    if (!error.isEmpty()) logLine(QStringLiteral("strings table %1: %2").arg(name, error));
  }
  return tables_.insert(name, entries).value();
}

QString StringTables::localized(const QString& key, const QString& tableName, const QString& fallback) {
  const auto& t = table(tableName);
  auto it = t.constFind(key);
  if (it != t.constEnd()) return it.value();
  return fallback.isNull() ? key : fallback;
}

void StringTables::reload() { tables_.clear(); }

static QString describe(const QVariant& v) {
  if (ObjectRef obj = objectFromVariant(v)) return QStringLiteral("<%1>").arg(obj->className());
  if (!v.isValid()) return QStringLiteral("(null)");
  if (v.metaType().id() == QMetaType::Bool) return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
  if (v.metaType().id() == QMetaType::Double || v.metaType().id() == QMetaType::Float)
    return QString::number(v.toDouble(), 'g', 15);
  if (v.canConvert<QString>()) return v.toString();
  if (v.metaType() == QMetaType::fromType<QVariantList>()) {
    QStringList parts;
    for (const QVariant& e : v.toList()) parts << describe(e);
    return QStringLiteral("(%1)").arg(parts.join(QStringLiteral(", ")));
  }
  return QString::fromLatin1(v.typeName());
}

QString formatString(const QString& format, const QVariantList& args) {
  QString out;
  out.reserve(format.size() + 16);
  int nextArg = 0;
  const qsizetype n = format.size();
  for (qsizetype i = 0; i < n; ++i) {
    QChar c = format[i];
    if (c != QLatin1Char('%')) {
      out.append(c);
      continue;
    }
    if (i + 1 < n && format[i + 1] == QLatin1Char('%')) {
      out.append(QLatin1Char('%'));
      ++i;
      continue;
    }
    // %[n$][flags][width][.precision][length]conversion
    qsizetype j = i + 1;
    int position = -1;
    qsizetype digits = j;
    while (digits < n && format[digits].isDigit()) ++digits;
    if (digits > j && digits < n && format[digits] == QLatin1Char('$')) {
      position = format.mid(j, digits - j).toInt() - 1;
      j = digits + 1;
    }
    QString spec = QStringLiteral("%");
    while (j < n && QStringLiteral("-+ #0").contains(format[j])) spec.append(format[j++]);
    while (j < n && format[j].isDigit()) spec.append(format[j++]);
    if (j < n && format[j] == QLatin1Char('.')) {
      spec.append(format[j++]);
      while (j < n && format[j].isDigit()) spec.append(format[j++]);
    }
    while (j < n && QStringLiteral("hlqLzjt").contains(format[j])) ++j;  // lengths: we format 64-bit
    if (j >= n) {
      out.append(format.mid(i));
      break;
    }
    QChar conv = format[j];
    int index = position >= 0 ? position : nextArg++;
    QVariant arg = index < args.size() ? args.at(index) : QVariant();
    char buf[128];
    QByteArray sp = spec.toLatin1();
    switch (conv.unicode()) {
      case '@':
      case 's':
        out.append(describe(arg));
        break;
      case 'd':
      case 'i':
        std::snprintf(buf, sizeof buf, (sp + "lld").constData(), static_cast<long long>(arg.toLongLong()));
        out.append(QString::fromLatin1(buf));
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        std::snprintf(buf, sizeof buf, (sp + "ll" + char(conv.unicode())).constData(),
                      static_cast<unsigned long long>(arg.toULongLong()));
        out.append(QString::fromLatin1(buf));
        break;
      case 'c':
        out.append(QChar(char16_t(arg.toUInt())));
        break;
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'e':
      case 'E':
        std::snprintf(buf, sizeof buf, (sp + char(conv.unicode())).constData(), arg.toDouble());
        out.append(QString::fromLatin1(buf));
        break;
      default:
        out.append(format.mid(i, j - i + 1));  // not a conversion we know: keep the text
        break;
    }
    i = j;
  }
  return out;
}

namespace {

struct ResourcesLocation {
  QString path;   // the folder found, or where it was looked for
  bool found = false;
};

// The folder of the running executable, also before the application object exists.
QString executableFolder() {
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

ResourcesLocation locateResources() {
  const QByteArray env = qgetenv("TAVOLUX_RESOURCES");
  if (!env.isEmpty()) {
    const QString path = QString::fromLocal8Bit(env);
    return {path, QFileInfo(path).isDir()};
  }
  // Installed trees and unpacked updates keep the resources at <prefix>/share/tavolux beside
  // <prefix>/bin. A build folder has the same share/tavolux (a link to the source tree's
  // resources, made when the build is configured); programs built into a deeper folder of it
  // (tests, benchmarks) find it at the folder's top, which holds CMakeCache.txt.
  const QDir bin(executableFolder());
  const QString installed = QDir::cleanPath(bin.absoluteFilePath(QStringLiteral("../share/tavolux")));
  if (QFileInfo(installed).isDir()) return {installed, true};
  QDir up = bin;
  for (int level = 0; level < 4 && up.cdUp(); ++level) {
    if (!QFileInfo::exists(up.filePath(QStringLiteral("CMakeCache.txt")))) continue;
    const QString built = up.filePath(QStringLiteral("share/tavolux"));
    if (QFileInfo(built).isDir()) return {built, true};
    break;
  }
  return {installed, false};
}

const ResourcesLocation& resourcesLocation() {
  static const ResourcesLocation location = locateResources();
  return location;
}

}  // namespace

QString resourcesPath() { return resourcesLocation().path; }

QString missingResourcesReason() {
  const ResourcesLocation& location = resourcesLocation();
  if (location.found) return {};
  return QStringLiteral("the resource folder %1 is missing; install Tavolux again").arg(location.path);
}

QString resourcePath(const QString& relative) { return QDir(resourcesPath()).absoluteFilePath(relative); }

}  // namespace tvx
