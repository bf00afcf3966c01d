#pragma once
// Texts a user sees: `.strings` tables from the resources folder, looked up by key, and the
// printf-like formatting the tables' texts use (%@ for any value).

#include <QHash>
#include <QString>
#include <QVariantList>

namespace tvx {

// Parses the text of a `.strings` file: `"key" = "value";` entries, /* */ and // comments,
// escapes (\n \t \r \" \\ \' \Uxxxx) and bare-word keys. On a syntax error answers what was
// read before it and sets `error` to the line and reason.
QHash<QString, QString> parseStringsFile(const QString& text, QString* error = nullptr);

class StringTables {
 public:
  static StringTables& shared();
  // The table named `table` (file "<table>.strings" in resources/strings), loaded once.
  const QHash<QString, QString>& table(const QString& table);
  // The value for `key`; a missing key answers `fallback` when it is non-null, else the key.
  QString localized(const QString& key, const QString& table = QStringLiteral("Localizable"),
                    const QString& fallback = QString());
  void reload();

 private:
  QHash<QString, QHash<QString, QString>> tables_;
};

inline QString localizedString(const QString& key, const QString& table = QStringLiteral("Localizable"),
                               const QString& fallback = QString()) {
  return StringTables::shared().localized(key, table, fallback);
}

// printf-style formatting: %@ (any value, objects by their description), %d %i %ld %lld %u %lu
// %llu %x %X %c %f %g %e %s with flags, width and precision, positional %1$@, and %%. Missing
// arguments format as empty text.
QString formatString(const QString& format, const QVariantList& args);

// The folder of the programs' resources (string tables, images, sounds, property lists):
// $TAVOLUX_RESOURCES when set, else share/tavolux beside the executable's bin folder (an
// installed tree, an unpacked update, or a build folder, whose share/tavolux links to the
// source tree). When no folder is there, the path where it was looked for.
QString resourcesPath();
// Empty when the resource folder is there; else one line saying which folder is missing.
QString missingResourcesReason();
QString resourcePath(const QString& relative);

}  // namespace tvx
