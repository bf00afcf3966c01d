#include "editor/controls/view/ValueControls.h"

#include <QAccessible>
#include <QColorDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace tvx {

namespace {

QPointer<ColorWell>& activeWellRef() {
  static QPointer<ColorWell> well;
  return well;
}

}  // namespace

// ---- ColorWell ---------------------------------------------------------------------------------

ColorWell::ColorWell(QWidget* parent) : QWidget(parent) {
  setFixedSize(44, 23);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
}

ColorWell::~ColorWell() {
  if (activeWellRef() == this) activeWellRef() = nullptr;
}

QColorDialog* ColorWell::sharedColorPanel() {
  static QPointer<QColorDialog> panel;
  if (!panel) {
    panel = new QColorDialog;
    panel->setAttribute(Qt::WA_DeleteOnClose, false);
    panel->setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::NoButtons);
    panel->setModal(false);
    panel->setWindowTitle(QStringLiteral("Colors"));
    QObject::connect(panel, &QColorDialog::currentColorChanged, panel, [](const QColor& c) {
      if (ColorWell* well = activeWellRef()) well->panelColorChanged(c);
    });
  }
  return panel;
}

ColorWell* ColorWell::activeWell() { return activeWellRef(); }

void ColorWell::setColor(const Color& c) {
  if (c == color_) return;  // a re-read at every playback tick mostly finds the same colour
  color_ = c;
  update();
  if (isActive() && !settingPanel_) {
    settingPanel_ = true;
    sharedColorPanel()->setCurrentColor(c.toQColor());
    settingPanel_ = false;
  }
}

void ColorWell::activate() {
  if (!isEnabled()) return;
  ColorWell* previous = activeWellRef();
  if (previous && previous != this) previous->deactivate();
  activeWellRef() = this;
  QColorDialog* panel = sharedColorPanel();
  settingPanel_ = true;
  panel->setCurrentColor(color_.toQColor());
  settingPanel_ = false;
  panel->show();
  panel->raise();
  update();
}

void ColorWell::deactivate() {
  if (activeWellRef() == this) activeWellRef() = nullptr;
  update();
}

void ColorWell::panelColorChanged(const QColor& c) {
  if (settingPanel_ || !isEnabled()) return;
  color_ = Color::fromQColor(c);
  update();
  emit colorChanged(color_);
}

void ColorWell::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  if (isActive())
    deactivate();
  else
    activate();
  event->accept();
}

void ColorWell::changeEvent(QEvent* event) {
  // A disabled well takes no colours from the panel.
  if (event->type() == QEvent::EnabledChange && !isEnabled()) deactivate();
  QWidget::changeEvent(event);
}

void ColorWell::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect outer = rect().adjusted(0, 0, -1, -1);
  p.fillRect(rect(), isActive() ? QColor(120, 150, 210) : QColor(225, 225, 225));
  p.setPen(QColor(140, 140, 140));
  p.drawRect(outer);
  const QRect swatch = rect().adjusted(4, 4, -4, -4);
  // A chequer under the colour shows its transparency.
  for (int y = swatch.top(); y <= swatch.bottom(); y += 4)
    for (int x = swatch.left(); x <= swatch.right(); x += 4)
      p.fillRect(QRect(x, y, 4, 4).intersected(swatch), ((x / 4 + y / 4) % 2) ? Qt::white : QColor(200, 200, 200));
  QColor c = color_.toQColor();
  if (!isEnabled()) c.setAlphaF(c.alphaF() * 0.4f);
  p.fillRect(swatch, c);
  p.setPen(QColor(100, 100, 100));
  p.drawRect(swatch.adjusted(0, 0, -1, -1));
}

// ---- FloatSlider -------------------------------------------------------------------------------

FloatSlider::FloatSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setRange(0, kSteps);
  setSingleStep(kSteps / 100);
  setPageStep(kSteps / 10);
  // actionTriggered comes only from the user (mouse, keyboard, wheel), before the value moves.
  connect(this, &QSlider::actionTriggered, this, [this](int) {
    QMetaObject::invokeMethod(this, [this] { emit floatValueChanged(floatValue()); }, Qt::QueuedConnection);
  });
  connect(this, &QSlider::sliderMoved, this, [this](int) { emit floatValueChanged(floatValue()); });
}

void FloatSlider::setFloatRange(float minimum, float maximum) {
  const float v = floatValue();
  min_ = minimum;
  max_ = maximum > minimum ? maximum : minimum;
  setFloatValue(v);
}

int FloatSlider::toSteps(float v) const {
  if (!std::isfinite(v) || max_ <= min_) return std::isinf(v) && v > 0 ? kSteps : 0;
  const double f = (double(v) - min_) / (double(max_) - min_);
  return int(std::lround(std::clamp(f, 0.0, 1.0) * kSteps));
}

void FloatSlider::setFloatValue(float v) {
  const int steps = toSteps(v);
  if (steps == value()) return;
  const QSignalBlocker quiet(this);
  setValue(steps);
}

float FloatSlider::floatValue() const {
  if (max_ <= min_) return min_;
  return float(min_ + (double(max_) - min_) * value() / kSteps);
}

// ---- Stepper -----------------------------------------------------------------------------------

Stepper::Stepper(QWidget* parent) : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (QToolButton* b : {up_, down_}) {
    b->setFixedSize(15, 11);
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
    column->addWidget(b);
  }
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  connect(up_, &QToolButton::clicked, this, [this] { step(1); });
  connect(down_, &QToolButton::clicked, this, [this] { step(-1); });
  setFixedSize(15, 22);
}

void Stepper::setFloatValue(float v) {
  if (!std::isfinite(v)) return;
  value_ = std::clamp(v, min_, max_);
}

void Stepper::step(int direction) {
  if (!isEnabled()) return;
  const float next = std::clamp(value_ + float(direction) * increment_, min_, max_);
  if (next == value_) return;
  value_ = next;
  emit floatValueChanged(value_);
}

// ---- NumberField -------------------------------------------------------------------------------

NumberField::NumberField(QWidget* parent) : QLineEdit(parent) {
  // Numbers need no text shaping: without it each new value is laid out in about half the time
  // (a playing composition changes several fields at every tick), and digits, signs and points
  // come out the same. Only the strategy is set; the rest of the font follows the parent.
  QFont noShaping;
  noShaping.setStyleStrategy(QFont::PreferNoShaping);
  setFont(noShaping);
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  setFixedWidth(56);
  setText(format(value_));
  // Text put in from outside replaces a pending one.
  connect(this, &QLineEdit::textChanged, this, [this] { textPending_ = false; });
}

QString NumberField::format(float v) const {
  QString s = QString::number(double(v), 'f', decimals_);
  if (s.contains(QLatin1Char('.'))) {
    while (s.endsWith(QLatin1Char('0'))) s.chop(1);
    if (s.endsWith(QLatin1Char('.'))) s.chop(1);
  }
  if (s == QLatin1String("-0")) s = QStringLiteral("0");
  return s;
}

void NumberField::setFloatValue(float v) {
  // The same value over an untouched field: nothing to format again.
  if (shown_ && !isModified() && (v == value_ || (std::isnan(v) && std::isnan(value_)))) return;
  shown_ = true;
  value_ = v;
  const QString shown = std::isfinite(v) ? format(v) : QString();
  // A field that only shows a value (a playing composition changes several at every tick) keeps
  // the new text aside and draws it: the line edit's own setText costs several times what the
  // rest of the tick does (layout, undo history, signals). The text reaches the line edit when
  // anything can see it there: focus, a press, a key, an assistive tool.
  if (!hasFocus() && !QAccessible::isActive()) {
    if (shown != text()) {
      pendingText_ = shown;
      textPending_ = shown != QLineEdit::text();
      update();
    }
    setModified(false);
    return;
  }
  textPending_ = false;
  if (QLineEdit::text() != shown) setText(shown);
  setModified(false);
}

void NumberField::syncText() {
  if (!textPending_) return;
  textPending_ = false;
  // A selection of the whole stale text (selectAll() before typing) selects the whole new one.
  const bool allSelected = hasSelectedText() && selectedText() == QLineEdit::text();
  setText(pendingText_);
  setModified(false);
  if (allSelected) selectAll();
}

bool NumberField::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
      syncText();
      break;
    default:
      break;
  }
  return QLineEdit::event(event);
}

void NumberField::paintEvent(QPaintEvent* event) {
  if (textPending_ && !hasFocus() && placeholderText().isEmpty() && paintPendingText()) return;
  syncText();
  QLineEdit::paintEvent(event);
}

// The line edit's own geometry for an unfocused field whose text fits: the frame as the style
// draws it, the contents rectangle less the text margins, a line of the font's height placed by
// the vertical alignment with 2 pixels at each side, and the text placed by the horizontal one.
bool NumberField::paintPendingText() {
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(textMargins());
  const QFontMetrics fm = fontMetrics();
  const QFontMetricsF fmf(font());
  constexpr int kHorizontalMargin = 2, kVerticalMargin = 1;
  const Qt::Alignment va = QStyle::visualAlignment(layoutDirection(), alignment());
  int top;
  switch (va & Qt::AlignVertical_Mask) {
    case Qt::AlignBottom:
      top = r.y() + r.height() - fm.height() - kVerticalMargin;
      break;
    case Qt::AlignTop:
      top = r.y() + kVerticalMargin;
      break;
    default:
      top = r.y() + (r.height() - fm.height() + 1) / 2;
      break;
  }
  const QRect line(r.x() + kHorizontalMargin, top, r.width() - 2 * kHorizontalMargin, fm.height());
  // The line's natural width, as the text layout gives it: the advances, and the last glyph's
  // overhang when it reaches past its advance.
  qreal natural = fmf.horizontalAdvance(pendingText_);
  if (!pendingText_.isEmpty()) natural += std::max<qreal>(0, -fmf.rightBearing(pendingText_.back()));
  const int widthUsed = qRound(natural) + 1;
  if (widthUsed > line.width()) return false;  // the line edit would scroll: let it draw
  int scroll = 0;
  switch (va & ~(Qt::AlignAbsolute | Qt::AlignVertical_Mask)) {
    case Qt::AlignRight:
      scroll = widthUsed - line.width() + 1;
      break;
    case Qt::AlignHCenter:
      scroll = (widthUsed - line.width()) / 2;
      break;
    default:
      break;
  }
  QPainter p(this);
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &p, this);
  p.setClipRect(r);
  p.setPen(palette().text().color());
  p.drawText(QPointF(line.x() - scroll, line.y() + fmf.ascent()), pendingText_);
  return true;
}

std::optional<float> NumberField::parseNumber(const QString& text) {
  bool ok = false;
  const double d = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max())) return std::nullopt;
  return float(d);
}

bool NumberField::commitEditing() {
  const std::optional<float> v = parseNumber(text());
  if (!v) {
    shown_ = false;
    setFloatValue(value_);
    return false;
  }
  value_ = *v;
  setModified(false);
  emit committed(*v);
  return true;
}

void NumberField::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    commitEditing();
    selectAll();
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    shown_ = false;
    setFloatValue(value_);
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void NumberField::focusOutEvent(QFocusEvent* event) {
  // A field left with an edit in progress ends it; one left untouched writes nothing.
  if (isModified()) commitEditing();
  QLineEdit::focusOutEvent(event);
}

}  // namespace tvx
