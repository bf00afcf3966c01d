/*
 * Turns typed, pasted and assigned text into tokens inside a QTextEdit, and lays out, paints and
 * reads those tokens back. A change of text, cursor or selection reaches textOrSelectionChanged,
 * which tokenises finished runs and then updates the highlight and the height. Code that edits the
 * document itself sets tokenising_ meanwhile, so its own signals do not start that work again.
 * Each token is one U+FFFC character whose format holds a shared attachment; attachmentAt finds it
 * again for painting, mouse handling, copying and the field's values. The field must create its
 * attachment cell before its editor, because the editor registers the cell as the drawing handler.
 */
#include "QuorvelMacCore/QVMTokenField.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QCompleter>
#include <QFocusEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStringListModel>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include "QuorvelMacCore/FrameworkBundle.h"
#include "platform/foundation/Log.h"

namespace qv {

using tvx::logLine;

namespace {

// Scales each colour channel by 1 − fraction and keeps alpha: 0.871 with fraction 0.2 gives about
// 0.697.
QColor blendedTowardBlack(const QColor& c, double fraction) {
  return QColor::fromRgbF(float(c.redF() * (1 - fraction)), float(c.greenF() * (1 - fraction)),
                          float(c.blueF() * (1 - fraction)), c.alphaF());
}

QPainterPath roundedRect(const QRectF& r, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  return path;
}

bool allCharactersIn(const QString& typed, const QString& set) {
  for (const QChar c : typed)
    if (!set.contains(c)) return false;
  // Empty text answers false, so keys that type nothing, such as the arrows, are not taken for
  // delimiters.
  return !typed.isEmpty();
}

// Letters, digits and spaces lead to a completion; control characters such as backspace and
// punctuation do not.
bool startsCompletion(const QString& typed) {
  for (const QChar c : typed)
    if (!c.isLetterOrNumber() && c != QLatin1Char(' ')) return false;
  return !typed.isEmpty();
}

}  // namespace

// ---- attachment ----------------------------------------------------------------------------

QVMTokenFieldAttachment::QVMTokenFieldAttachment(QVMTokenField* field, QVariant representedObject, QString editingString)
    : field_(field), representedObject_(std::move(representedObject)), editingString_(std::move(editingString)) {}

QString QVMTokenFieldAttachment::displayString() const {
  if (field_ && field_->delegate())
    if (auto s = field_->delegate()->displayStringForRepresentedObject(field_, representedObject_)) return *s;
  // Without the delegate's text a token shows its object when that is text, so no pill is blank.
  return representedObject_.metaType() == QMetaType::fromType<QString>() ? representedObject_.toString() : QString();
}

// ---- attachment cell -----------------------------------------------------------------------

QVMTokenFieldAttachmentCell::QVMTokenFieldAttachmentCell(QVMTokenField* field) : QObject(field), field_(field) {}

const QImage& QVMTokenFieldAttachmentCell::menuImage() {
  static const QImage image = frameworkImage(QStringLiteral("QVMTokenField_MenuIndicator"), QStringLiteral("png")).qimage();
  return image;
}

// The 36 is what drawWithFrame takes off again: 4 outside the pill and 14 inside it on each side.
// Text of 50 by 16 gives a cell of 86 by 19, a pill 78 wide and a text area of exactly 50.
// cachedCellSize repeats this formula, so the two must change together with the drawing.
QSizeF QVMTokenFieldAttachmentCell::cellSize(const QString& displayString) const {
  const QFontMetricsF metrics(field_ ? field_->fieldFont() : QFont());
  return QSizeF(metrics.horizontalAdvance(displayString) + 36, metrics.height() + 3);
}

QSizeF QVMTokenFieldAttachmentCell::intrinsicSize(QTextDocument*, int, const QTextFormat& format) {
  auto token = format.property(kAttachmentProperty).value<std::shared_ptr<QVMTokenFieldAttachment>>();
  // A character of this object type without token data still needs a size; it gets that of an
  // empty display string.
  if (!token) return cellSize(QString());
  return token->cachedCellSize(token->displayString(), field_ ? field_->fieldFont() : QFont());
}

QSizeF QVMTokenFieldAttachment::cachedCellSize(const QString& display, const QFont& font) const {
  // The caller passes the current display string each time, so a new answer from the delegate or a
  // new font causes a fresh measurement.
  if (!measured_ || display != measuredString_ || font != measuredFont_) {
    const QFontMetricsF metrics(font);
    measuredSize_ = QSizeF(metrics.horizontalAdvance(display) + 36, metrics.height() + 3);
    measuredString_ = display;
    measuredFont_ = font;
    measured_ = true;
  }
  return measuredSize_;
}

// Without the indicator image a token counts as having no menu, so a click cannot open one that is
// not shown. An unanswered delegate question also means no menu.
bool QVMTokenFieldAttachmentCell::hasMenu(const QVMTokenFieldAttachment& token) const {
  if (menuImage().isNull() || !field_ || !field_->delegate()) return false;
  return field_->delegate()->hasMenuForRepresentedObject(field_, token.representedObject()).value_or(false);
}

// For a cell frame of 86 by 19 at the origin this is x 68 to 82 and y 2 to 18, the pill's right
// inner margin.
QRectF QVMTokenFieldAttachmentCell::menuIndicatorArea(const QRectF& f) {
  return QRectF(f.right() - 18, f.y() + 2, 14, f.height() - 3);
}

void QVMTokenFieldAttachmentCell::drawWithFrame(QPainter* painter, const QRectF& f, const QVMTokenFieldAttachment& token,
                                               bool selected) const {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // White is laid under the selected cell, one point wider on both sides, so that it shows around
  // the pill's rounded corners.
  if (selected) painter->fillRect(f.adjusted(-1, 0, 1, 0), Qt::white);
  QVMTokenFieldDelegate* d = field_ ? field_->delegate() : nullptr;
  const QVariant& object = token.representedObject();
  std::optional<QColor> background = d ? d->backgroundColorForRepresentedObject(field_, object) : std::nullopt;
  std::optional<QColor> border = d ? d->borderColorForRepresentedObject(field_, object) : std::nullopt;
  // The fixed blue border belongs only to the fixed blue background. A background from the
  // delegate without a border gets one 20% darker than itself.
  if (!background) {
    background = QColor::fromRgbF(0.871f, 0.906f, 0.973f, 1);
    if (!border) border = QColor::fromRgbF(0.643f, 0.741f, 0.925f, 1);
  }
  if (!border) border = blendedTowardBlack(*background, 0.2);
  std::optional<QColor> text = d ? d->foregroundColorForRepresentedObject(field_, object) : std::nullopt;
  if (!text) text = selected ? QColor(Qt::white) : QColor(Qt::black);
  // Darkened only after the border was derived, so selecting a token changes its fill and leaves
  // the border colour as it was.
  if (selected) background = blendedTowardBlack(*background, 0.3);

  const QRectF p(f.x() + 4, f.y() + 1, f.width() - 8, f.height() - 3);
  // The fill is inset by 1 and the outline's path by 0.5: a pen of width 1 centred on that path
  // covers the ring from 0 to 1, and the fill begins where it ends.
  painter->fillPath(roundedRect(p.adjusted(1, 1, -1, -1), 7), *background);
  painter->setPen(QPen(*border, 1));
  painter->setBrush(Qt::NoBrush);
  painter->drawPath(roundedRect(p.adjusted(0.5, 0.5, -0.5, -0.5), 7));
  // Moving up by 1 cancels the pill's own offset, so the text starts at the top of the cell frame.
  const QRectF t(p.x() + 14, p.y() - 1, p.width() - 28, p.height());
  painter->setPen(*text);
  painter->setFont(field_ ? field_->fieldFont() : painter->font());
  painter->drawText(t, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, token.displayString());
  if (hasMenu(token)) {
    const QImage& image = menuImage();
    // Centres the image in the indicator area, one point to the left: for an 86 by 19 frame at the
    // origin the centre is (74, 10).
    const QPointF at(t.x() + t.width() + 7 - image.width() / 2.0 - 1, p.y() + p.height() / 2 - image.height() / 2.0 + 1);
    // SourceAtop paints only where something is already painted and keeps the alpha found there.
    // The restore below puts the mode back.
    painter->setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter->drawImage(at, image);
  }
  painter->restore();
}

void QVMTokenFieldAttachmentCell::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int posInDocument,
                                             const QTextFormat& format) {
  auto token = format.property(kAttachmentProperty).value<std::shared_ptr<QVMTokenFieldAttachment>>();
  if (!token) return;
  QVMTokenTextView* editor = field_ ? field_->editor() : nullptr;
  // The attachment does not know its position or whether it is selected, so the editor is asked
  // with the position the layout passes in.
  drawWithFrame(painter, rect, *token, editor && editor->isCharIndexSelected(posInDocument));
}

// ---- cell ----------------------------------------------------------------------------------

QVMTokenTextView* QVMTokenFieldCell::fieldEditorForView() {
  if (!field_) return nullptr;
  // editor_ is a guarded pointer: should the editor be destroyed, the next call makes a new one,
  // again owned by the field.
  if (!editor_) editor_ = new QVMTokenTextView(field_);
  return editor_;
}

// ---- field editor --------------------------------------------------------------------------

QVMTokenTextView::QVMTokenTextView(QVMTokenField* field) : QTextEdit(field), field_(field) {
  setAcceptRichText(false);
  // With this off, QTextEdit lets Tab through to keyPressEvent, where it can make a token before
  // it moves the focus.
  setTabChangesFocus(false);
  // Kept because updateSelectionPalette replaces the palette's highlight, and this is the colour
  // it puts back.
  highlight_ = palette().color(QPalette::Highlight);
  setLineWrapMode(QTextEdit::WidgetWidth);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  document()->documentLayout()->registerHandler(QVMTokenFieldAttachmentCell::kObjectType, field->attachmentCell());
  connect(this, &QTextEdit::textChanged, this, &QVMTokenTextView::textOrSelectionChanged);
  connect(this, &QTextEdit::cursorPositionChanged, this, &QVMTokenTextView::textOrSelectionChanged);
  connect(this, &QTextEdit::selectionChanged, this, &QVMTokenTextView::textOrSelectionChanged);
}

QVMTokenTextView::~QVMTokenTextView() { dispose(); }

void QVMTokenTextView::dispose() { stopCompletionTimer(); }

// The raw text has one character for each document position, so an index into it can be used as a
// cursor position and in attachmentAt.
QString QVMTokenTextView::fieldText() const { return document()->toRawText(); }

std::shared_ptr<QVMTokenFieldAttachment> QVMTokenTextView::attachmentAt(int position) const {
  // characterCount includes the closing paragraph separator, which is no content: for "ab" it is
  // 3, and positions 0 and 1 are valid. The result is also null for a U+FFFC character that
  // carries no token data.
  if (position < 0 || position >= document()->characterCount() - 1) return nullptr;
  if (document()->characterAt(position) != kTokenCharacter) return nullptr;
  QTextCursor c(document());
  c.setPosition(position + 1);  // the format of the character before the cursor
  return c.charFormat().property(QVMTokenFieldAttachmentCell::kAttachmentProperty).value<std::shared_ptr<QVMTokenFieldAttachment>>();
}

bool QVMTokenTextView::isCharIndexSelected(int position) const {
  const QTextCursor c = textCursor();
  // The end is exclusive: a selection from 2 to 4 holds the characters 2 and 3.
  return c.hasSelection() && position >= c.selectionStart() && position < c.selectionEnd();
}

QRectF QVMTokenTextView::tokenFrame(int position) const {
  const QTextBlock block = document()->findBlock(position);
  QTextLayout* layout = block.layout();
  if (!layout) return {};
  const int relative = position - block.position();
  const QTextLine line = layout->lineForTextPosition(relative);
  if (!line.isValid()) return {};
  const qreal x0 = line.cursorToX(relative), x1 = line.cursorToX(relative + 1);
  auto token = attachmentAt(position);
  const qreal h = token ? token->cachedCellSize(token->displayString(), field_->fieldFont()).height() : line.height();
  const QPointF origin = layout->position() - QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
  // Tokens are aligned to the bottom of their line, so the top is measured up from there: a line
  // at y 2 with height 20 and a token 19 high gives 3. Subtracting the scroll offsets above makes
  // this a viewport rectangle, as mouse events use.
  return QRectF(origin.x() + x0, origin.y() + line.y() + line.height() - h, x1 - x0, h);
}

int QVMTokenTextView::tokenAtPoint(const QPoint& p) const {
  const QPointF inDocument = QPointF(p) + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
  const int hit = document()->documentLayout()->hitTest(inDocument, Qt::FuzzyHit);
  // The hit test answers a position between characters, and a point in a token's right half can
  // give the position after it, so the character before is tried too. The fuzzy test also answers
  // for points beside the text, hence the check against the frame.
  for (int candidate : {hit, hit - 1})
    if (attachmentAt(candidate) && tokenFrame(candidate).contains(p)) return candidate;
  return -1;
}

bool QVMTokenTextView::selectionIntersectsRange(const TextRange& range) const {
  const QTextCursor c = textCursor();
  return qv::selectionIntersectsRange({TextRange{c.selectionStart(), c.selectionEnd() - c.selectionStart()}}, range);
}

// The object type sends layout and painting to the attachment cell, and the property carries the
// data. The delegate is asked for the represented object once, here; the display string is asked
// for again whenever it is needed. Copies of the format share one attachment and so its measured
// size.
QTextCharFormat QVMTokenTextView::tokenFormat(const QString& editingString) const {
  QTextCharFormat format;
  format.setObjectType(QVMTokenFieldAttachmentCell::kObjectType);
  format.setVerticalAlignment(QTextCharFormat::AlignBottom);
  format.setProperty(QVMTokenFieldAttachmentCell::kAttachmentProperty,
                     QVariant::fromValue(std::make_shared<QVMTokenFieldAttachment>(
                         field_, field_->representedObjectForEditingString(editingString), editingString)));
  return format;
}

bool QVMTokenTextView::createAttachmentsIgnoringSelection(bool ignoreSelection) {
  // The insertion below emits change signals that lead back here; the flag ends that nested call
  // at once.
  if (tokenising_) return false;
  tokenising_ = true;
  bool any = false;
  // One run is replaced in each round, and text and selection are read afresh, because a
  // replacement moves what follows: turning "abc" into one character shifts later positions by 2.
  while (true) {
    const QTextCursor user = textCursor();
    const QList<TextRange> selection{TextRange{user.selectionStart(), user.selectionEnd() - user.selectionStart()}};
    const auto run = runToTokenise(fieldText(), selection, ignoreSelection);
    if (!run) break;
    QTextCursor c(document());
    c.setPosition(int(run->range.location));
    c.setPosition(int(run->range.end()), QTextCursor::KeepAnchor);
    c.insertText(QString(kTokenCharacter), tokenFormat(run->trimmed));
    any = true;
  }
  tokenising_ = false;
  return any;
}

void QVMTokenTextView::insertTokensFromText(const QString& text) {
  const QStringList tokens = tokensFromText(text, field_->splitString());
  QTextCursor c = textCursor();
  // The flag has to stay set past endEditBlock and setTextCursor, as both can emit signals that
  // would start tokenising halfway. The edit block makes the removal and the insertions one undo
  // step.
  tokenising_ = true;
  c.beginEditBlock();
  // The selection is removed even when the text yields no pieces, so callers that want to keep it
  // must not call with such text.
  c.removeSelectedText();
  for (const QString& piece : tokens) c.insertText(QString(kTokenCharacter), tokenFormat(piece));
  c.endEditBlock();
  setTextCursor(c);
  tokenising_ = false;
}

void QVMTokenTextView::textOrSelectionChanged() {
  // While tokenising_ is set the height is not fitted either, which is why setStringValue does
  // that itself.
  if (tokenising_) return;
  createAttachmentsIgnoringSelection(false);
  updateSelectionPalette();
  if (field_->autoFitHeight()) field_->fitHeight();
}

void QVMTokenTextView::updateSelectionPalette() {
  // Selected tokens draw their own selected look; the text view's highlight would tint them, so
  // it is left out while only tokens are selected.
  const QTextCursor c = textCursor();
  // Starts false without a selection, so a bare cursor keeps the normal highlight.
  bool onlyTokens = c.hasSelection();
  const QString text = fieldText();
  for (int i = c.selectionStart(); onlyTokens && i < c.selectionEnd() && i < text.size(); ++i)
    onlyTokens = text[i] == kTokenCharacter;
  QPalette p = palette();
  const QBrush wanted = onlyTokens ? QBrush(Qt::NoBrush) : QBrush(highlight_);
  // This runs on every cursor move; leaving early avoids setting an unchanged palette each time.
  if (p.brush(QPalette::Highlight) == wanted) return;
  p.setBrush(QPalette::Highlight, wanted);
  setPalette(p);
}

std::optional<TextRange> QVMTokenTextView::rangeForUserCompletion() const {
  const QTextCursor c = textCursor();
  // A selection has no partial word to complete.
  if (c.hasSelection()) return std::nullopt;
  return qv::rangeForUserCompletion(fieldText(), c.position());
}

QStringList QVMTokenTextView::completionsForPartialWordRange(const TextRange& range, int* selectedIndex) const {
  QVMTokenFieldDelegate* d = field_->delegate();
  if (!d) return {};
  const QString partial = fieldText().mid(range.location, range.length);
  return d->completionsForSubstring(field_, partial, selectedIndex).value_or(QStringList());
}

void QVMTokenTextView::insertCompletion(const QString& completion, const TextRange& partial, CompletionMovement movement,
                                        bool isFinal) {
  QString inserted = completion;
  // Leaving the list sideways declines the suggestion, so the range is replaced with its own text.
  if (isFinal && (movement == CompletionMovement::Left || movement == CompletionMovement::Right))
    inserted = fieldText().mid(partial.location, partial.length);  // keep what the user typed
  QTextCursor c(document());
  c.setPosition(int(partial.location));
  // The last valid cursor position is characterCount − 1; a range reaching further is cut to it,
  // since QTextCursor refuses positions out of range.
  c.setPosition(int(std::min<qsizetype>(partial.end(), document()->characterCount() - 1)), QTextCursor::KeepAnchor);
  // Holds back tokenising during the insertion, so that a suggestion that is not final stays plain
  // text. The last step below makes the token for Return and Tab.
  tokenising_ = true;
  c.insertText(inserted);
  tokenising_ = false;
  setTextCursor(c);
  if (isFinal && (movement == CompletionMovement::Return || movement == CompletionMovement::Tab))
    createAttachmentsIgnoringSelection(true);
}

void QVMTokenTextView::stopCompletionTimer() {
  // The pointer is weak, so a timer that no longer exists is simply passed over.
  if (auto timer = completionTimer_.lock()) timer->invalidate();
  completionTimer_.reset();
}

void QVMTokenTextView::autoCompletionTimer() {
  // Cleared first, so hasPendingCompletion answers false from here on. The setting is read again
  // because it may have been switched off during the wait.
  completionTimer_.reset();
  if (field_->autoComplete()) complete();
}

void QVMTokenTextView::complete() {
  const auto range = rangeForUserCompletion();
  if (!range || range->length == 0) return;
  int selected = 0;
  const QStringList completions = completionsForPartialWordRange(*range, &selected);
  if (completions.isEmpty()) return;
  if (!completer_) {
    completer_ = new QCompleter(this);
    completer_->setWidget(this);
    // The delegate has already chosen the suggestions, so the completer must show them as they are
    // and not filter them again.
    completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer_->setModel(new QStringListModel(completer_));
    // Connected once, when the completer is made. The slot reads completionRange_ when an entry is
    // chosen, so each call of complete has to store its range before showing the list. A chosen
    // entry counts as Return and becomes a token.
    connect(completer_, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString& text) {
      insertCompletion(text, completionRange_, CompletionMovement::Return, true);
    });
  }
  completionRange_ = *range;
  static_cast<QStringListModel*>(completer_->model())->setStringList(completions);
  QRect r = cursorRect();
  // The width hint depends on the list's content, so it is taken after the new strings are set;
  // 160 is the lower limit.
  r.setWidth(std::max(160, completer_->popup()->sizeHintForColumn(0) + 20));
  completer_->complete(r);
  // An index outside the list, such as −1 from the delegate, selects no row here.
  if (selected >= 0 && selected < completions.size())
    completer_->popup()->setCurrentIndex(completer_->completionModel()->index(selected, 0));
}

// Return and Enter end here without reaching QTextEdit, so they add no line break.
void QVMTokenTextView::insertNewline() { createAttachmentsIgnoringSelection(true); }

void QVMTokenTextView::insertTab(bool backwards) {
  // Tab moves the focus only when there was nothing to turn: after typing "abc" the first Tab
  // makes the token and the second leaves the field. The QWidget version is called directly
  // because QTextEdit's own refuses while Tab is kept for editing.
  if (!createAttachmentsIgnoringSelection(true)) QWidget::focusNextPrevChild(!backwards);
}

void QVMTokenTextView::keyPressEvent(QKeyEvent* event) {
  // Each key press cancels the pending completion, so the 0.3 seconds count from the last key.
  stopCompletionTimer();
  const QString typed = event->text();
  bool handled = false;
  if (!typed.isEmpty() && typed.contains(field_->splitCharacter())) {
    // The split character is swallowed only if it made a token. Otherwise it goes on to the
    // switch: a tab reaches insertTab and can move the focus, while a comma set as the split
    // character is typed as text.
    handled = createAttachmentsIgnoringSelection(true);
  } else if (!field_->delimiterCharacters().isEmpty() && allCharactersIn(typed, field_->delimiterCharacters())) {
    createAttachmentsIgnoringSelection(true);
    // Delimiters, unlike the split character, are swallowed even when there was nothing to turn.
    handled = true;
  }
  if (!handled) {
    switch (event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        insertNewline();
        break;
      case Qt::Key_Tab:
        insertTab(false);
        break;
      case Qt::Key_Backtab:
        insertTab(true);
        break;
      default:
        QTextEdit::keyPressEvent(event);
    }
  }
  // Comes after the key was handled, so the timer's completion sees the text with the new
  // character in it.
  if (field_->autoComplete() && startsCompletion(typed)) {
    QPointer<QVMTokenTextView> self(this);
    completionTimer_ = tvx::Timer::scheduled(0.3, false, [self](tvx::Timer&) {
      if (self) self->autoCompletionTimer();
    });
  }
}

void QVMTokenTextView::focusOutEvent(QFocusEvent* event) {
  // A completion list taking the focus is still this editing session.
  if (!(completer_ && completer_->popup()->isVisible())) createAttachmentsIgnoringSelection(true);
  QTextEdit::focusOutEvent(event);
}

void QVMTokenTextView::focusInEvent(QFocusEvent* event) {
  QTextEdit::focusInEvent(event);
  // A mouse click places the cursor itself; for other ways in it goes to the end of the text.
  if (event->reason() != Qt::MouseFocusReason) field_->ajustSelection();
}

void QVMTokenTextView::mousePressEvent(QMouseEvent* event) {
  const int token = event->button() == Qt::LeftButton ? tokenAtPoint(event->position().toPoint()) : -1;
  // Clicks beside the tokens, and buttons other than the left one, keep the usual text behaviour.
  if (token < 0) return QTextEdit::mousePressEvent(event);
  // A token that is already selected keeps the selection as it is, so clicking one of several
  // selected tokens does not drop the others.
  if (!isCharIndexSelected(token)) {
    QTextCursor c(document());
    c.setPosition(token);
    c.setPosition(token + 1, QTextCursor::KeepAnchor);
    setTextCursor(c);
  }
  auto attachment = attachmentAt(token);
  const QRectF frame = tokenFrame(token);
  if (attachment && field_->attachmentCell()->hasMenu(*attachment) &&
      QVMTokenFieldAttachmentCell::menuIndicatorArea(frame).contains(event->position())) {
    // hasMenu has already made sure that there is a delegate. A null menu shows nothing, and the
    // menu is not deleted here.
    if (QMenu* menu = field_->delegate()->menuForRepresentedObject(field_, attachment->representedObject()))
      menu->popup(viewport()->mapToGlobal(frame.bottomLeft().toPoint()));
  }
  event->accept();
}

void QVMTokenTextView::mouseDoubleClickEvent(QMouseEvent* event) {
  const int token = event->button() == Qt::LeftButton ? tokenAtPoint(event->position().toPoint()) : -1;
  // The local shared pointer keeps the attachment alive after its character is replaced below,
  // where its editing text is still needed.
  auto attachment = token >= 0 ? attachmentAt(token) : nullptr;
  if (!attachment) return QTextEdit::mouseDoubleClickEvent(event);
  // The token becomes its editing text again, selected.
  QTextCursor c(document());
  c.setPosition(token);
  c.setPosition(token + 1, QTextCursor::KeepAnchor);
  // Without the flag the inserted text could be turned back into a token before it is selected.
  // The selection is set while the flag still holds.
  tokenising_ = true;
  // The empty format keeps the token's object type and data off the plain text.
  c.insertText(attachment->editingString(), QTextCharFormat());
  c.setPosition(token);
  // Selects exactly the restored text: a token at 2 with the editing text "berlin" gives the
  // selection 2 to 8.
  c.setPosition(token + int(attachment->editingString().size()), QTextCursor::KeepAnchor);
  setTextCursor(c);
  tokenising_ = false;
  event->accept();
}

// HTML is accepted here although it is not inserted: that lets insertFromMimeData receive it and
// log the refusal.
bool QVMTokenTextView::canInsertFromMimeData(const QMimeData* source) const {
  return source->hasFormat(QStringLiteral("text/rtf")) || source->hasFormat(QStringLiteral("application/rtf")) ||
         source->hasText() || source->hasHtml();
}

void QVMTokenTextView::insertFromMimeData(const QMimeData* source) {
  QString text;
  if (source->hasFormat(QStringLiteral("text/rtf")))
    text = plainTextFromRtf(source->data(QStringLiteral("text/rtf")));
  else if (source->hasFormat(QStringLiteral("application/rtf")))
    text = plainTextFromRtf(source->data(QStringLiteral("application/rtf")));
  else if (source->hasText())
    text = source->text();
  else {
    logLine(QStringLiteral("unsupported pastboard typed: (%1)").arg(source->formats().join(QStringLiteral(", "))));
    return;
  }
  // Returning here keeps the current selection, which insertTokensFromText would remove.
  if (text.isEmpty()) return;
  insertTokensFromText(text);
}

QMimeData* QVMTokenTextView::createMimeDataFromSelection() const {
  const QTextCursor c = textCursor();
  if (!c.hasSelection()) return nullptr;
  const QString text = fieldText();
  QStringList pieces;
  QString plain;
  // Closes the plain text gathered since the last token. Pieces of nothing but spaces are dropped,
  // so "ab", a token and " cd " copy as three pieces, the last one "cd".
  auto flushPlain = [&] {
    const QString trimmed = plain.trimmed();
    if (!trimmed.isEmpty()) pieces << trimmed;
    plain.clear();
  };
  // Walks the selection in document order, so tokens and plain text keep their sequence in the
  // copy.
  for (int i = c.selectionStart(); i < c.selectionEnd() && i < text.size(); ++i) {
    if (auto token = attachmentAt(i)) {
      flushPlain();
      pieces << token->displayString();
    } else {
      plain += text[i];
    }
  }
  flushPlain();
  auto* data = new QMimeData;
  data->setText(pieces.join(field_->splitString()));
  return data;
}

// ---- field ---------------------------------------------------------------------------------

QVMTokenField::QVMTokenField(QWidget* parent)
    : QWidget(parent), attachmentCell_(new QVMTokenFieldAttachmentCell(this)), cell_(this) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The first call of editor() creates the editor, which needs the attachment cell made in the
  // initialiser list.
  QVMTokenTextView* view = editor();
  layout->addWidget(view);
  setFocusProxy(view);
  const QFontMetricsF metrics(view->font());
  // The height of one row of tokens: a cell's text height + 3, plus frame and document margin
  // above and below. Text of 16, a frame of 1 and a margin of 4 give 29.
  resize(240, int(std::ceil(metrics.height() + 3 + 2 * view->frameWidth() + 2 * view->document()->documentMargin())));
}

QVMTokenField::~QVMTokenField() {
  // The editor goes first, while the field is whole: laying out its last text asks for the
  // tokens' sizes. The delegate is not asked any more (it may be gone before the field).
  delegate_ = nullptr;
  // Fetched before detach, after which the cell answers nullptr.
  QVMTokenTextView* view = cell_.fieldEditorForView();
  cell_.detach();  // no new editor from here on
  if (view) {
    view->dispose();
    delete view;
  }
}

QFont QVMTokenField::fieldFont() const {
  // The cast is needed because editor() may create the editor. Once the cell is detached in the
  // destructor there is no editor to ask, and the field's own font is used.
  return const_cast<QVMTokenField*>(this)->editor() ? const_cast<QVMTokenField*>(this)->editor()->font() : font();
}

void QVMTokenField::setAutoFitHeight(bool v) {
  autoFitHeight_ = v;
  if (v) fitHeight();
}

QVariant QVMTokenField::representedObjectForEditingString(const QString& text) {
  // An invalid object counts as no answer. The text itself then becomes the object, and
  // displayString can show it.
  if (delegate_)
    if (auto object = delegate_->representedObjectForEditingString(this, text); object && object->isValid()) return *object;
  return text;
}

QString QVMTokenField::stringValue() const {
  auto* view = const_cast<QVMTokenField*>(this)->editor();
  const QString text = view->fieldText();
  QString out;
  // Plain text that has not become a token is passed over.
  for (int i = 0; i < text.size(); ++i)
    if (auto token = view->attachmentAt(i)) {
      if (!out.isEmpty()) out += splitString();
      out += token->editingString();
    }
  return out;
}

QVariantList QVMTokenField::objectValue() const {
  auto* view = const_cast<QVMTokenField*>(this)->editor();
  QVariantList objects;
  const QString text = view->fieldText();
  for (int i = 0; i < text.size(); ++i)
    if (auto token = view->attachmentAt(i)) objects << token->representedObject();
  return objects;
}

int QVMTokenField::tokenCount() const { return int(objectValue().size()); }

void QVMTokenField::setStringValue(const QString& text) {
  QVMTokenTextView* view = editor();
  // Keeps the signals of clear from tokenising or resizing while the field is empty between the
  // old and the new content.
  view->tokenising_ = true;
  view->clear();
  view->tokenising_ = false;
  view->insertTokensFromText(text);
  if (autoFitHeight_) fitHeight();
}

void QVMTokenField::fitHeight() {
  QVMTokenTextView* view = editor();
  if (!view) return;
  QTextDocument* doc = view->document();
  // The width comes first, because the document's height depends on where its lines wrap.
  doc->setTextWidth(view->viewport()->width());
  const int h = int(std::ceil(doc->size().height() + 2 * view->frameWidth()));
  // Resizing leads back here through resizeEvent; stopping at an equal height ends that cycle.
  if (h != height()) resize(width(), h);
}

void QVMTokenField::ajustSelection() {
  QVMTokenTextView* view = editor();
  if (!window() || !view) return;
  QTextCursor c = view->textCursor();
  // Moves without keeping the anchor, so an existing selection is cleared.
  c.movePosition(QTextCursor::End);
  view->setTextCursor(c);
}

void QVMTokenField::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A new width can wrap the tokens differently and so change the height needed.
  if (autoFitHeight_) fitHeight();
}

void QVMTokenField::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  ajustSelection();
}

}  // namespace qv
