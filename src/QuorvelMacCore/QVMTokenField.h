#pragma once
// A text field whose content is a row of tokens. Typed text becomes a token when the user
// types the split character (tab unless set) or a delimiter, presses Return or Tab, or leaves
// the text; each token shows its display string in a rounded pill, may carry a pop-up menu and
// stands for an object the delegate supplies.
//
// Qt form: the field holds its field editor, a QTextEdit (QVMTokenTextView) in which every
// token is one object character drawn by QVMTokenFieldAttachmentCell (a QTextObjectInterface);
// the token's data (QVMTokenFieldAttachment) rides in the character's format. The editor's
// y-down coordinates are used as they are; the menu indicator is drawn upright.
//
// Pasting reads "text/rtf" (reduced to its plain text), then "text/plain"; HTML alone is
// refused and logged. Copying writes "text/plain": the selected tokens' display strings and
// the trimmed pieces of plain text, joined by the split character.

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QTextEdit>
#include <QTextObjectInterface>
#include <QVariant>
#include <memory>
#include <optional>

#include "QuorvelMacCore/QVMTokenText.h"
#include "platform/foundation/Clock.h"

class QCompleter;
class QMenu;

namespace qv {

class QVMTokenField;
class QVMTokenTextView;

// The delegate; every operation is optional (nullopt: not answered).
class QVMTokenFieldDelegate {
 public:
  virtual ~QVMTokenFieldDelegate() = default;
  virtual std::optional<QVariant> representedObjectForEditingString(QVMTokenField*, const QString&) { return std::nullopt; }
  virtual std::optional<QString> displayStringForRepresentedObject(QVMTokenField*, const QVariant&) { return std::nullopt; }
  virtual std::optional<QStringList> completionsForSubstring(QVMTokenField*, const QString&, int* selectedIndex) {
    return std::nullopt;
  }
  virtual std::optional<bool> hasMenuForRepresentedObject(QVMTokenField*, const QVariant&) { return std::nullopt; }
  virtual QMenu* menuForRepresentedObject(QVMTokenField*, const QVariant&) { return nullptr; }
  virtual std::optional<QColor> backgroundColorForRepresentedObject(QVMTokenField*, const QVariant&) { return std::nullopt; }
  virtual std::optional<QColor> foregroundColorForRepresentedObject(QVMTokenField*, const QVariant&) { return std::nullopt; }
  virtual std::optional<QColor> borderColorForRepresentedObject(QVMTokenField*, const QVariant&) { return std::nullopt; }
};

// One token's data.
class QVMTokenFieldAttachment {
 public:
  QVMTokenFieldAttachment(QVMTokenField* field, QVariant representedObject, QString editingString);
  QVMTokenField* tokenField() const { return field_; }
  const QVariant& representedObject() const { return representedObject_; }
  const QString& editingString() const { return editingString_; }
  // The delegate's display string; a represented object that is a string shows itself when the
  // delegate gives none.
  QString displayString() const;
  // The pill size of the display string in a font, measured once for each string and font
  // (a key press lays the whole row out again).
  QSizeF cachedCellSize(const QString& display, const QFont& font) const;

 private:
  QPointer<QVMTokenField> field_;
  mutable QString measuredString_;
  mutable QFont measuredFont_;
  mutable QSizeF measuredSize_;
  mutable bool measured_ = false;
  QVariant representedObject_;
  QString editingString_;
};

// Draws and measures tokens inside the editor.
class QVMTokenFieldAttachmentCell : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)
 public:
  static constexpr int kObjectType = QTextFormat::UserObject + 1;
  static constexpr int kAttachmentProperty = QTextFormat::UserProperty + 1;

  explicit QVMTokenFieldAttachmentCell(QVMTokenField* field);
  QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
  void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                  const QTextFormat& format) override;

  // The pill of a display string: text width + 36 by text height + 3.
  QSizeF cellSize(const QString& displayString) const;
  // Draws one token in frame f (y-down), selected or not.
  void drawWithFrame(QPainter* painter, const QRectF& f, const QVMTokenFieldAttachment& token, bool selected) const;
  bool hasMenu(const QVMTokenFieldAttachment& token) const;
  // The menu indicator's area inside a cell frame.
  static QRectF menuIndicatorArea(const QRectF& cellFrame);
  static const QImage& menuImage();

 private:
  QPointer<QVMTokenField> field_;
};

// The field editor.
class QVMTokenTextView : public QTextEdit {
  Q_OBJECT
 public:
  explicit QVMTokenTextView(QVMTokenField* field);
  ~QVMTokenTextView() override;

  QVMTokenField* tokenField() const { return field_; }
  // Turns plain runs into tokens; true when something was turned.
  bool createAttachmentsIgnoringSelection(bool ignoreSelection);
  bool selectionIntersectsRange(const TextRange& range) const;
  std::optional<TextRange> rangeForUserCompletion() const;
  QStringList completionsForPartialWordRange(const TextRange& range, int* selectedIndex) const;
  enum class CompletionMovement { Other, Return, Tab, Left, Right, Cancel };
  void insertCompletion(const QString& completion, const TextRange& partialRange, CompletionMovement movement, bool isFinal);
  void autoCompletionTimer();
  // Asks for completions now and shows them.
  void complete();
  QCompleter* completer() const { return completer_; }
  bool hasPendingCompletion() const { return bool(completionTimer_.lock()); }

  // The field's text with U+FFFC for every token, and the token at a position.
  QString fieldText() const;
  std::shared_ptr<QVMTokenFieldAttachment> attachmentAt(int position) const;
  // The frame of the token at a position (y-down editor viewport coordinates).
  QRectF tokenFrame(int position) const;
  bool isCharIndexSelected(int position) const;
  // Inserts tokens for the pieces of a text at the selection.
  void insertTokensFromText(const QString& text);
  void dispose();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
  QMimeData* createMimeDataFromSelection() const override;

 private:
  void insertNewline();
  void insertTab(bool backwards);
  void textOrSelectionChanged();
  void stopCompletionTimer();
  void updateSelectionPalette();
  // The format of a new token's object character for an editing string.
  QTextCharFormat tokenFormat(const QString& editingString) const;
  int tokenAtPoint(const QPoint& viewportPoint) const;
  friend class QVMTokenField;
  QVMTokenField* field_;
  std::weak_ptr<tvx::Timer> completionTimer_;
  QCompleter* completer_ = nullptr;
  TextRange completionRange_;
  bool tokenising_ = false;
  QColor highlight_;
};

// Hands out the field's editor.
class QVMTokenFieldCell {
 public:
  explicit QVMTokenFieldCell(QVMTokenField* field) : field_(field) {}
  // The token editor of the cell's field, made on first use; nullptr without a field.
  QVMTokenTextView* fieldEditorForView();
  // Forgets the field (it is going): later calls answer nullptr.
  void detach() { field_ = nullptr; }

 private:
  QPointer<QVMTokenField> field_;
  QPointer<QVMTokenTextView> editor_;
};

class QVMTokenField : public QWidget {
  Q_OBJECT
 public:
  explicit QVMTokenField(QWidget* parent = nullptr);
  ~QVMTokenField() override;

  QChar splitCharacter() const { return splitCharacter_; }
  void setSplitCharacter(QChar c) { splitCharacter_ = c; }
  QString splitString() const { return QString(splitCharacter_); }
  bool autoFitHeight() const { return autoFitHeight_; }
  void setAutoFitHeight(bool v);
  // The delimiter characters; empty: none.
  QString delimiterCharacters() const { return delimiterCharacters_; }
  void setDelimiterCharacters(const QString& chars) { delimiterCharacters_ = chars; }
  bool autoComplete() const { return autoComplete_; }
  void setAutoComplete(bool v) { autoComplete_ = v; }
  QVMTokenFieldDelegate* delegate() const { return delegate_; }
  void setDelegate(QVMTokenFieldDelegate* d) { delegate_ = d; }

  // The tokens' editing strings joined by the split string; plain text is left out.
  QString stringValue() const;
  void setStringValue(const QString& text);
  QVariant representedObjectForEditingString(const QString& text);
  QVariantList objectValue() const;  // the represented objects in order
  int tokenCount() const;
  void fitHeight();
  void ajustSelection();

  QVMTokenFieldCell& cell() { return cell_; }
  QVMTokenTextView* editor() { return cell_.fieldEditorForView(); }
  QVMTokenFieldAttachmentCell* attachmentCell() const { return attachmentCell_; }
  QFont fieldFont() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  friend class QVMTokenTextView;
  QChar splitCharacter_ = QChar(u'\t');
  bool autoFitHeight_ = false;
  QString delimiterCharacters_;
  bool autoComplete_ = true;
  QVMTokenFieldDelegate* delegate_ = nullptr;
  QVMTokenFieldAttachmentCell* attachmentCell_;
  QVMTokenFieldCell cell_;
};

}  // namespace qv

Q_DECLARE_METATYPE(std::shared_ptr<qv::QVMTokenFieldAttachment>)
