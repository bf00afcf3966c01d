// String tables and formatting.

#include <gtest/gtest.h>

#include "platform/foundation/Object.h"
#include "platform/foundation/Strings.h"

namespace tvx {
namespace {

TEST(StringsFile, ParsesEscapesCommentsAndBareKeys) {
  QString error;
  auto t = parseStringsFile(QStringLiteral(
                                "/* A block\n comment */\n"
                                "\"simple\" = \"Simple\";\n"
                                "// a line comment\n"
                                "\"quote\" = \"say \\\"hi\\\"\\n\\tnow\\\\\";\n"
                                "bare_key = \"Bare\"; \"unicode\" = \"\\U00e9t\\u00e9\";\n"
                                "\"multi\nline\" = \"x\";\n"
                                "\"self\";\n"),
                            &error);
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_EQ(t.value("simple"), "Simple");
  EXPECT_EQ(t.value("quote"), "say \"hi\"\n\tnow\\");
  EXPECT_EQ(t.value("bare_key"), "Bare");
  EXPECT_EQ(t.value("unicode"), QString::fromUtf8("été"));
  EXPECT_EQ(t.value("multi\nline"), "x");
  EXPECT_EQ(t.value("self"), "self");
}

TEST(StringsFile, ReportsTheLineOfASyntaxErrorAndKeepsWhatCameBefore) {
  struct Case {
    const char* text;
    const char* fragment;
  } cases[] = {
      {"\"a\" = \"1\";\n\"b\" = \"2\"\n\"c\" = \"3\";", "line 3: expected ';'"},
      {"\"a\" = \"1\";\n\"b\" = \"unterminated;", "string is not closed"},
      {"\"a\" = \"1\";\n/* open", "comment is not closed"},
      {"\"a\" = \"1\";\n\"b\" \"2\";", "expected '='"},
  };
  for (const Case& c : cases) {
    QString error;
    auto t = parseStringsFile(QString::fromUtf8(c.text), &error);
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.fragment))) << c.text << " -> " << error.toStdString();
    EXPECT_EQ(t.value("a"), "1");
  }
}

TEST(StringTables, MissingKeysAnswerTheKeyOrTheFallback) {
  auto& tables = StringTables::shared();
  EXPECT_EQ(tables.localized(QStringLiteral("no such key"), QStringLiteral("NoSuchTable")), "no such key");
  EXPECT_EQ(tables.localized(QStringLiteral("_hint"), QStringLiteral("NoSuchTable"), QLatin1String("")), "");
  EXPECT_EQ(tables.localized(QStringLiteral("Tavolux")), "Tavolux");
}

TEST(Format, Specifiers) {
  struct Case {
    const char* format;
    QVariantList args;
    const char* expected;
  } cases[] = {
      {"%@ of %@", {QStringLiteral("1"), 3}, "1 of 3"},
      {"%d%%", {42}, "42%"},
      {"%ld / %lu / %lld", {-5, 7u, Q_INT64_C(9000000000)}, "-5 / 7 / 9000000000"},
      {"%.2f", {3.14159}, "3.14"},
      {"%5.1f|", {2.25}, "  2.2|"},
      {"%g", {0.5}, "0.5"},
      {"%03d", {7}, "007"},
      {"%2$@ %1$@", {QStringLiteral("world"), QStringLiteral("hello")}, "hello world"},
      {"Capture_AudioInputDevice_%d_%d", {12, 1}, "Capture_AudioInputDevice_12_1"},
      {"%@", {QVariant()}, "(null)"},
      {"%x", {255}, "ff"},
      {"missing %@", {}, "missing (null)"},
      {"trailing %", {}, "trailing %"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(formatString(QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.expected)) << c.format;
  EXPECT_EQ(formatString(QStringLiteral("%@"), {toVariant(create<Object>())}), "<Object>");
}

}  // namespace
}  // namespace tvx
