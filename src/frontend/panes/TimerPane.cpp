#include "frontend/panes/TimerPane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFormLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTimeEdit>

#include "audio/BuiltInAudioPlayer.h"
#include "frontend/panes/PaneControls.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"

namespace tvx {

namespace {
const QString kSoundNumber = QStringLiteral("countdownSoundNumber");
const QString kRecordDuration = QStringLiteral("recordDuration");

class PlayerSound : public PreviewSound {
 public:
  explicit PlayerSound(Ref<BuiltInAudioPlayer> player) : player_(std::move(player)) {}
  ~PlayerSound() override { stop(); }
  void play() override { player_->play(); }
  void stop() override { player_->cleanup(); }

 private:
  Ref<BuiltInAudioPlayer> player_;
};

std::unique_ptr<PreviewSound> makePlayerSound(const QString& name, const QString& type) {
  Ref<BuiltInAudioPlayer> player = BuiltInAudioPlayer::initWithPathOnDefaultOutput(resourcePath(QStringLiteral("sounds/%1.%2").arg(name, type)));
  if (!player) return nullptr;
  return std::make_unique<PlayerSound>(std::move(player));
}

PreviewSoundMaker& soundMaker() {
  static PreviewSoundMaker maker = makePlayerSound;
  return maker;
}

// The duration field. A click into one of its parts (hours, minutes, seconds) selects that
// part, so that the digits typed next replace it: typed into an unselected, full part they
// would be refused. What is typed is taken when the field ends editing (Return, or leaving
// it); the arrows step at once. The field keeps the duration within 0:00:00 to 23:59:59.
class DurationEdit : public QTimeEdit {
 public:
  explicit DurationEdit(QWidget* parent) : QTimeEdit(parent) { lineEdit()->installEventFilter(this); }

 protected:
  // The click reaches the text field inside; once it has placed the cursor, the part there is
  // selected.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !lineEdit()->hasSelectedText()) {
      const bool handled = QTimeEdit::eventFilter(watched, event);
      const Section clicked = sectionAtCursor();
      if (clicked != NoSection) setSelectedSection(clicked);
      return handled;
    }
    return QTimeEdit::eventFilter(watched, event);
  }

 private:
  // The part the text cursor is in or at the end of: the display format "HH:mm:ss" has three
  // parts of two digits, each followed by a colon (positions 0–2 hours, 3–5 minutes, 6–8
  // seconds).
  Section sectionAtCursor() const {
    const int index = std::min(lineEdit()->cursorPosition() / 3, sectionCount() - 1);
    return index >= 0 ? sectionAt(index) : NoSection;
  }
};

// The stored limit is a date whose local time of day is the duration.
QTime storedDuration() {
  const QVariant v = paneUserDefaults().objectForKey(kRecordDuration);
  return v.typeId() == QMetaType::QDateTime ? v.toDateTime().toLocalTime().time() : QTime(0, 0);
}
}  // namespace

void setPreviewSoundMaker(PreviewSoundMaker maker) { soundMaker() = maker ? std::move(maker) : makePlayerSound; }

QList<int> availableCountdownSoundNumbers() {
  QList<int> numbers;
  for (int n = 1; n < 100; ++n)
    if (QFile::exists(resourcePath(QStringLiteral("sounds/CountdownSingleShort%1.m4a").arg(n)))) numbers.append(n);
  return numbers;
}

TimerPane::~TimerPane() {
  stopObserving();
  stopSound();
}

void TimerPane::nibDidLoad() {
  TavoluxBasePaneController::nibDidLoad();
  durationPicker_ = nib().outlet<QTimeEdit>(QStringLiteral("durationPicker"));
  if (durationPicker_) {
    durationPicker_->setLocale(QLocale(QStringLiteral("de_DE")));
    durationPicker_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    durationPicker_->setTime(storedDuration());
    // Typed digits count when editing ends, not one by one (a half-typed value is no limit).
    durationPicker_->setKeyboardTracking(false);
    connect(durationPicker_, &QTimeEdit::timeChanged, this, [](QTime t) {
      paneUserDefaults().setObject(QDateTime(QDate(2001, 1, 1), t), kRecordDuration);
    });
  }
  paneUserDefaults().addChangeHandler(this, [this](const QString& key, bool prior) {
    if (prior) return;
    if (key == kSoundNumber) countdownSoundNumberChanged();
    if (key == kRecordDuration && durationPicker_) {
      const QSignalBlocker block(durationPicker_);
      durationPicker_->setTime(storedDuration());
    }
  });
  observing_ = true;
}

void TimerPane::paneWillClose() {
  stopObserving();
  stopSound();
  TavoluxBasePaneController::paneWillClose();
}

void TimerPane::stopObserving() {
  if (!observing_) return;
  observing_ = false;
  paneUserDefaults().removeChangeHandlers(this);
}

void TimerPane::stopSound() {
  if (sound_) sound_->stop();
  sound_.reset();
}

void TimerPane::countdownSoundNumberChanged() {
  const qint64 n = paneUserDefaults().integerForKey(kSoundNumber);
  stopSound();
  if (n == 0) return;
  sound_ = soundMaker()(QStringLiteral("CountdownSingleShort%1").arg(n), QStringLiteral("m4a"));
  if (sound_) sound_->play();
}

void registerTimerPaneBuilder() {
  ui::registerViewBuilder(QStringLiteral("Timing"), [](Object*) {
    ui::NibContents nib;
    auto* view = new QWidget;
    view->resize(560, 300);
    auto* form = new QFormLayout(view);
    auto text = [](const char* key) { return localizedString(QString::fromLatin1(key)); };
    QCheckBox* delay = tiedCheckBox(view, QStringLiteral("enableRecordDelay"), text("TimerPane_EnableDelay"));
    QSpinBox* seconds = tiedSpinBox(view, QStringLiteral("recordDelaySeconds"), 1, 60);
    auto* sound = new QComboBox(view);
    sound->addItem(text("TimerPane_NoSound"), QVariant::fromValue<qint64>(0));
    for (int n : availableCountdownSoundNumbers())
      sound->addItem(text("TimerPane_SoundNumber").arg(n), QVariant::fromValue<qint64>(n));
    tieComboBoxToIntegerKey(sound, kSoundNumber);
    QCheckBox* limit = tiedCheckBox(view, QStringLiteral("enableRecordDuration"), text("TimerPane_EnableDuration"));
    auto* picker = new DurationEdit(view);
    QCheckBox* hint =
        tiedCheckBox(view, QStringLiteral("enableRecordDurationHintSound"), text("TimerPane_EnableDurationHint"));
    form->addRow(delay);
    form->addRow(text("TimerPane_DelaySeconds"), seconds);
    form->addRow(text("TimerPane_CountdownSound"), sound);
    form->addRow(limit);
    form->addRow(text("TimerPane_Duration"), picker);
    form->addRow(hint);
    nib.topLevel = view;
    nib.outlets.insert(QStringLiteral("view"), view);
    nib.outlets.insert(QStringLiteral("durationPicker"), picker);
    nib.outlets.insert(QStringLiteral("countdownSound"), sound);
    return nib;
  });
}

}  // namespace tvx
