// The token field: its text rules without widgets, then the field driven through Qt Test.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>

#include "QuorvelMacCore/QVMTokenField.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"

using namespace qv;

namespace {
// Stands for one token in the field's text: a token takes up a single character, whatever its
// length when shown.
const QString T = QString(kTokenCharacter);
}

TEST(TokenText, TextToTokens) {
  // Empty pieces between or after separators make no token. Pieces are not trimmed, as " y" in the
  // last case shows.
  EXPECT_EQ(tokensFromText(QStringLiteral("a\t\tb"), QStringLiteral("\t")), (QStringList{"a", "b"}));
  EXPECT_EQ(tokensFromText(QStringLiteral("\t\t"), QStringLiteral("\t")), QStringList());
  EXPECT_EQ(tokensFromText(QStringLiteral("x, y,"), QStringLiteral(",")), (QStringList{"x", " y"}));
}

TEST(TokenText, TokenisingSparesTheRunAtTheSelection) {
  struct Case {
    QString text;
    // A location and a length. Length 0 is an insertion point.
    TextRange selection;
    bool ignore;
    // The trimmed text expected to become a token, or nothing if no run may be turned. In the
    // fifth case the point at 6 lies in "yz", so that run is spared and " x " gives "x".
    std::optional<QString> token;
  } cases[] = {
      {"abc", {3, 0}, false, std::nullopt},                       // the insertion point touches the end
      {"abc", {0, 0}, false, std::nullopt},                       // ... or the start
      {"abc", {0, 0}, true, QStringLiteral("abc")},               // ignoring the selection
      {T + " x ", {0, 0}, false, QStringLiteral("x")},            // left behind, trimmed
      {T + " x " + T + "yz", {6, 0}, false, QStringLiteral("x")},
      {"ab" + T + "cd", {1, 2}, false, QStringLiteral("cd")},      // a selection over the first run
      {"   " + T, {4, 0}, false, std::nullopt},                    // blanks make no token
  };
  for (const Case& c : cases) {
    const auto run = runToTokenise(c.text, {c.selection}, c.ignore);
    // Compares whether there is a result before its content, so a missing run fails here and is
    // not dereferenced below.
    EXPECT_EQ(run.has_value(), c.token.has_value()) << c.text.toStdString();
    if (run && c.token) {
      EXPECT_EQ(run->trimmed, *c.token) << c.text.toStdString();
    }
  }
  // The range {2, 3} runs from 2 to 5. An insertion point counts at both edges, whereas a real
  // selection has to overlap the range.
  EXPECT_TRUE(selectionIntersectsRange({{5, 0}}, {2, 3}));
  EXPECT_TRUE(selectionIntersectsRange({{2, 0}}, {2, 3}));
  EXPECT_FALSE(selectionIntersectsRange({{6, 0}}, {2, 3}));
  EXPECT_FALSE(selectionIntersectsRange({{5, 2}}, {2, 3}));  // a selection that only touches
}

TEST(TokenText, CompletionRange) {
  struct Case {
    QString text;
    qsizetype point;
    // The range runs from the start of the typed run to the insertion point: "abc" with the point
    // at 2 gives {0, 2} and leaves out the c. A point right behind a token, or at the start, has
    // nothing to complete.
    std::optional<TextRange> range;
  } cases[] = {
      {"ab", 2, TextRange{0, 2}},        {"abc", 2, TextRange{0, 2}},
      {T + "ab", 3, TextRange{1, 2}},    {T + "ab" + T, 4, std::nullopt},
      {"ab", 0, std::nullopt},           {T, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto range = rangeForUserCompletion(c.text, c.point);
    EXPECT_EQ(range.has_value(), c.range.has_value()) << c.text.toStdString() << " " << c.point;
    if (range && c.range) {
      EXPECT_EQ(*range, *c.range);
    }
  }
}

TEST(TokenText, RtfToPlainText) {
  struct Case {
    const char* rtf;
    QString text;
  } cases[] = {
      {R"({\rtf1\ansi{\fonttbl\f0\fswiss Helvetica;}{\colortbl;\red255\green0\blue0;}\f0\fs24 Hello\par World})",
       "Hello\nWorld"},
      {R"({\rtf1 caf\'e9 \u8364?5\tab x})", QStringLiteral("caf\u00e9 \u20ac5\tx")},
      {R"({\rtf1{\*\generator Writer 1;}{\info{\title Secret}}visible \{braces\} and \\})", "visible {braces} and \\"},
      {R"({\rtf1\uc2 \u-3913??a})", QStringLiteral("\uf0b7a")},
      {R"({\rtf1 cut off \)", "cut off "},   // malformed: the text read so far
      {R"({\rtf1 no end {\b bold)", "no end bold"},
      {R"(}}}plain{)", "plain"},
      {R"(\'4)", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(plainTextFromRtf(QByteArray(c.rtf)), c.text) << c.rtf;
  // Deep nesting and long numbers do not hurt.
  EXPECT_EQ(plainTextFromRtf(QByteArray(100000, '{') + "x"), QString());
  // A number out of range gives no character, yet its fallback "?" is still skipped.
  EXPECT_EQ(plainTextFromRtf(QByteArray("{\\rtf1\\u99999999999999999999?ok}")), QStringLiteral("ok"));
}

namespace {

// Display strings in capitals; completions from a fixed list; counts its calls.
struct Delegate : QVMTokenFieldDelegate {
  QStringList completionCalls;
  bool menus = false;
  QMenu menu;
  std::optional<QString> displayStringForRepresentedObject(QVMTokenField*, const QVariant& o) override {
    // Capitals set the display string apart from the represented one, so a test can tell which of
    // the two was used.
    return o.toString().toUpper();
  }
  std::optional<QStringList> completionsForSubstring(QVMTokenField*, const QString& s, int*) override {
    // Logged before the search, so a call counts even when nothing matches.
    completionCalls << s;
    QStringList all{"abacus", "abbey", "zebra"}, out;
    for (const QString& w : all)
      if (w.startsWith(s)) out << w;
    return out;
  }
  std::optional<bool> hasMenuForRepresentedObject(QVMTokenField*, const QVariant&) override { return menus; }
  // The menu stays a member of the delegate; the field merely gets a pointer to it.
  QMenu* menuForRepresentedObject(QVMTokenField*, const QVariant&) override { return &menu; }
};

class TokenFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* layout = new QVBoxLayout(&window);
    field = new QVMTokenField;
    next = new QLineEdit;
    // The layout makes the window the parent of both widgets, so the window deletes them and the
    // fixture must not.
    layout->addWidget(field);
    layout->addWidget(next);
    // Off by default, so that typing in the other tests starts no completion.
    field->setAutoComplete(false);
    window.resize(400, 120);
    window.show();
    // Keyboard focus needs an active window, and the events have to be processed before a test
    // sends keys.
    QApplication::setActiveWindow(&window);
    field->setFocus();
    QApplication::processEvents();
  }
  QVMTokenTextView* editor() { return field->editor(); }
  QString fieldText() { return editor()->fieldText(); }
  // Counts from zero and gives the index in the text, or -1 if there are too few tokens. For "ab",
  // a token, "c" and another token, nth = 1 gives 4.
  int tokenPosition(int nth) {
    const QString text = fieldText();
    for (int i = 0, seen = 0; i < text.size(); ++i)
      if (text[i] == kTokenCharacter && seen++ == nth) return i;
    return -1;
  }
  // Sent to the editor's viewport by the tests, so the text must have been laid out first.
  QPoint centreOfToken(int nth) { return editor()->tokenFrame(tokenPosition(nth)).center().toPoint(); }

  Delegate delegate;  // outlives the field, as delegates must
  QWidget window;
  QVMTokenField* field = nullptr;
  QLineEdit* next = nullptr;
};

}  // namespace

TEST_F(TokenFieldTest, StringValueRoundTrip) {
  field->setStringValue(QStringLiteral("a\t\tb"));
  EXPECT_EQ(field->tokenCount(), 2);
  // The doubled separator made no empty token, so it comes back as a single tab.
  EXPECT_EQ(field->stringValue(), QStringLiteral("a\tb"));
  EXPECT_EQ(field->objectValue(), (QVariantList{"a", "b"}));  // the editing string stands for itself
}

TEST_F(TokenFieldTest, TypingAndTheSplitCharacter) {
  QTest::keyClicks(editor(), QStringLiteral("abc"));
  EXPECT_EQ(field->tokenCount(), 0);
  EXPECT_EQ(field->stringValue(), QString());  // plain text is no value
  // Tab is the split character by default: with text to turn it makes a token and keeps the focus.
  QTest::keyClick(editor(), Qt::Key_Tab);
  EXPECT_EQ(field->tokenCount(), 1);
  EXPECT_EQ(field->stringValue(), QStringLiteral("abc"));
  EXPECT_TRUE(editor()->hasFocus());
  QTest::keyClick(editor(), Qt::Key_Tab);  // nothing left to turn: the focus moves on
  EXPECT_TRUE(next->hasFocus());
  EXPECT_EQ(field->tokenCount(), 1);
}

TEST_F(TokenFieldTest, ReturnDelimitersAndLeavingTheText) {
  QTest::keyClicks(editor(), QStringLiteral("one"));
  QTest::keyClick(editor(), Qt::Key_Return);
  EXPECT_EQ(field->stringValue(), QStringLiteral("one"));
  EXPECT_FALSE(fieldText().contains(QLatin1Char('\n')));

  field->setDelimiterCharacters(QStringLiteral(",;"));
  // The comma ends the token as it is typed, with no Tab or Return.
  QTest::keyClicks(editor(), QStringLiteral("two,"));
  EXPECT_EQ(field->stringValue(), QStringLiteral("one\ttwo"));
  EXPECT_FALSE(fieldText().contains(QLatin1Char(',')));  // the delimiter is dropped

  // " x " typed, then the insertion point moved away: x becomes a token.
  QTest::keyClicks(editor(), QStringLiteral(" x "));
  // The insertion point still touches the new run, so it is left as text for now.
  EXPECT_EQ(field->tokenCount(), 2);
  QTest::keyClick(editor(), Qt::Key_Home);
  EXPECT_EQ(field->stringValue(), QStringLiteral("one\ttwo\tx"));

  QTest::keyClick(editor(), Qt::Key_End);
  QTest::keyClicks(editor(), QStringLiteral("last"));
  next->setFocus();  // losing the focus turns what is left
  EXPECT_EQ(field->stringValue(), QStringLiteral("one\ttwo\tx\tlast"));
}

TEST_F(TokenFieldTest, DoubleClickTurnsATokenBackIntoSelectedText) {
  field->setDelegate(&delegate);
  field->setStringValue(QStringLiteral("first\tsecond"));
  QApplication::processEvents();
  QTest::mouseDClick(editor()->viewport(), Qt::LeftButton, {}, centreOfToken(1));
  // The token being edited is plain text again, so it counts neither here nor in the string value.
  EXPECT_EQ(field->tokenCount(), 1);
  // The text to edit is the represented string; the display string would be "SECOND".
  EXPECT_EQ(editor()->textCursor().selectedText(), QStringLiteral("second"));
  EXPECT_EQ(field->stringValue(), QStringLiteral("first"));
  QTest::keyClick(editor(), Qt::Key_Return);  // and back
  EXPECT_EQ(field->stringValue(), QStringLiteral("first\tsecond"));
}

TEST_F(TokenFieldTest, ClickSelectsATokenAndItsMenuIndicatorOpensTheMenu) {
  field->setDelegate(&delegate);
  delegate.menus = true;
  delegate.menu.addAction(QStringLiteral("Remove"));
  field->setStringValue(QStringLiteral("alpha\tbeta"));
  QApplication::processEvents();
  QTest::mouseClick(editor()->viewport(), Qt::LeftButton, {}, centreOfToken(0));
  EXPECT_TRUE(editor()->isCharIndexSelected(tokenPosition(0)));
  // A click on the middle of a token selects it without opening its menu, although the delegate
  // offers one.
  EXPECT_FALSE(delegate.menu.isVisible());
  const QRectF frame = editor()->tokenFrame(tokenPosition(1));
  const QPoint indicator = QVMTokenFieldAttachmentCell::menuIndicatorArea(frame).center().toPoint();
  QTest::mouseClick(editor()->viewport(), Qt::LeftButton, {}, indicator);
  EXPECT_TRUE(editor()->isCharIndexSelected(tokenPosition(1)));
  EXPECT_TRUE(delegate.menu.isVisible());
  delegate.menu.hide();
}

TEST_F(TokenFieldTest, CopyJoinsDisplayStringsAndPasteMakesTokens) {
  field->setDelegate(&delegate);
  field->setStringValue(QStringLiteral("red\tgreen"));
  editor()->selectAll();
  editor()->copy();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("RED\tGREEN"));

  auto paste = [&](QMimeData* data) {
    // The clipboard takes ownership of the data, so the callers do not delete it.
    QApplication::clipboard()->setMimeData(data);
    QTextCursor c = editor()->textCursor();
    // Moving the insertion point also drops the selection left by selectAll(); otherwise the paste
    // would replace the tokens.
    c.movePosition(QTextCursor::End);
    editor()->setTextCursor(c);
    editor()->paste();
  };
  auto* rtf = new QMimeData;
  // The \tab in the RTF becomes a tab, which splits the text into two tokens.
  rtf->setData(QStringLiteral("text/rtf"), R"({\rtf1{\fonttbl\f0 Times;}blue\tab cyan})");
  rtf->setText(QStringLiteral("ignored: RTF comes first"));
  paste(rtf);
  EXPECT_EQ(field->stringValue(), QStringLiteral("red\tgreen\tblue\tcyan"));
  auto* plain = new QMimeData;
  plain->setText(QStringLiteral("\tpink\t\t"));
  paste(plain);
  EXPECT_EQ(field->stringValue(), QStringLiteral("red\tgreen\tblue\tcyan\tpink"));
  auto* broken = new QMimeData;
  // Cut off in the middle of an escape: the text read so far, "half", becomes the sixth token.
  broken->setData(QStringLiteral("text/rtf"), "{\\rtf1 {\\b half\\'");
  paste(broken);
  EXPECT_EQ(field->tokenCount(), 6);
  EXPECT_TRUE(field->stringValue().endsWith(QStringLiteral("\thalf")));

  // Captured from here on, so that the message can only come from the HTML paste.
  tvx::LogCapture log;
  auto* html = new QMimeData;
  html->setHtml(QStringLiteral("<b>bold</b>"));
  paste(html);
  EXPECT_EQ(field->tokenCount(), 6);
  EXPECT_TRUE(log.contains(QStringLiteral("unsupported pastboard typed: (text/html)")));
}

TEST_F(TokenFieldTest, PillSizeAndColours) {
  field->setStringValue(QStringLiteral("word"));
  QApplication::processEvents();
  const QFontMetricsF metrics(field->fieldFont());
  const QSizeF size = field->attachmentCell()->cellSize(QStringLiteral("word"));
  EXPECT_DOUBLE_EQ(size.width(), metrics.horizontalAdvance(QStringLiteral("word")) + 36);
  EXPECT_DOUBLE_EQ(size.height(), metrics.height() + 3);
  const QRectF frame = editor()->tokenFrame(tokenPosition(0));
  // The frame comes from the text layout, so a small rounding difference from the cell's own size
  // is allowed.
  EXPECT_NEAR(frame.width(), size.width(), 0.5);

  // A point inside the pill, left of its text.
  const QPoint probe(int(frame.x() + 10), int(frame.center().y()));
  // Focus and selection are cleared first, so that the image shows the plain colour of the pill.
  editor()->clearFocus();
  QTextCursor c = editor()->textCursor();
  c.clearSelection();
  c.movePosition(QTextCursor::End);
  editor()->setTextCursor(c);
  QImage plain = editor()->viewport()->grab().toImage();
  EXPECT_EQ(QColor(plain.pixel(probe)).rgb(), QColor::fromRgbF(0.871f, 0.906f, 0.973f).rgb());
  c.setPosition(tokenPosition(0));
  // Selects just the token's one character, which is enough for the selected colour.
  c.setPosition(tokenPosition(0) + 1, QTextCursor::KeepAnchor);
  editor()->setTextCursor(c);
  QImage selected = editor()->viewport()->grab().toImage();
  // The selected pill is the plain colour with each part multiplied by 0.7. The checks allow a
  // difference of 1 for rounding to whole colour values.
  const QColor darker = QColor::fromRgbF(0.871f * 0.7f, 0.906f * 0.7f, 0.973f * 0.7f);
  const QColor seen(selected.pixel(probe));
  EXPECT_NEAR(seen.red(), darker.red(), 1) << seen.name().toStdString();
  EXPECT_NEAR(seen.green(), darker.green(), 1);
  EXPECT_NEAR(seen.blue(), darker.blue(), 1);
}

TEST_F(TokenFieldTest, CompletionAfterAPauseOnTheFakeClock) {
  tvx::FakeClock clock;
  // In place before any key is typed, so that the completion delay runs on the fake clock.
  tvx::ScopedClock scope(clock);
  field->setDelegate(&delegate);
  field->setAutoComplete(true);
  QTest::keyClicks(editor(), QStringLiteral("ab"));
  // 0.29 is too short and 0.31 in all is enough, which puts the pause between the two.
  clock.advance(0.29);
  EXPECT_TRUE(delegate.completionCalls.isEmpty());
  clock.advance(0.02);
  EXPECT_EQ(delegate.completionCalls, QStringList{"ab"});  // one timer: the second key restarted it
  ASSERT_NE(editor()->completer(), nullptr);
  EXPECT_TRUE(editor()->completer()->popup()->isVisible());
  editor()->completer()->popup()->hide();

  // Accepting with Return makes the token; with an arrow the typed text stays.
  const auto range = editor()->rangeForUserCompletion();
  ASSERT_TRUE(range.has_value());
  // Moving on with an arrow leaves "ab" as typed, so the range can be asked for again for the next
  // call.
  editor()->insertCompletion(QStringLiteral("abbey"), *range, QVMTokenTextView::CompletionMovement::Right, true);
  EXPECT_EQ(fieldText(), QStringLiteral("ab"));
  editor()->insertCompletion(QStringLiteral("abacus"), *editor()->rangeForUserCompletion(),
                             QVMTokenTextView::CompletionMovement::Return, true);
  EXPECT_EQ(field->stringValue(), QStringLiteral("abacus"));

  field->setAutoComplete(false);
  // "ze" would match "zebra", so a call would show up in the delegate's log if completion were
  // still on.
  QTest::keyClicks(editor(), QStringLiteral("ze"));
  clock.advance(1);
  EXPECT_EQ(delegate.completionCalls.size(), 1);
}
