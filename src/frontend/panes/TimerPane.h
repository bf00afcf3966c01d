#pragma once
// The Timer pane: the countdown before a recording (its length and its sound) and the time
// limit of a recording (a 24-hour duration, with an optional hint sound before the end).
// Choosing a countdown sound plays it once as a preview; a preview still playing when the
// pane closes is stopped then, so nothing of it outlives the pane.

#include <QPointer>
#include <functional>
#include <memory>

#include "frontend/TavoluxBasePaneController.h"

#include <QTimeEdit>

namespace tvx {

// One preview sound, played once.
class PreviewSound {
 public:
  virtual ~PreviewSound() = default;
  virtual void play() = 0;
  virtual void stop() = 0;
};
// Makes the sound of a bundle resource (name without its type, and the type); nothing when
// it cannot be played.
using PreviewSoundMaker = std::function<std::unique_ptr<PreviewSound>(const QString& name, const QString& type)>;
// Tests replace how sounds are made; nullptr restores the hint-sound player aimed at the
// default output.
void setPreviewSoundMaker(PreviewSoundMaker maker);

// The countdown sound numbers there is a "CountdownSingleShort<n>.m4a" resource for.
QList<int> availableCountdownSoundNumbers();

class TimerPane : public TavoluxBasePaneController {
  Q_OBJECT
 public:
  explicit TimerPane(QObject* parent = nullptr) : TavoluxBasePaneController(parent) {}
  ~TimerPane() override;
  QString nibName() const override { return QStringLiteral("Timing"); }
  void paneWillClose() override;

  // The sound choice changed: plays the chosen sound (none for 0).
  void countdownSoundNumberChanged();
  QTimeEdit* durationPicker() const { return durationPicker_; }
  bool isPlayingPreview() const { return bool(sound_); }

 protected:
  void nibDidLoad() override;

 private:
  void stopObserving();
  void stopSound();
  QPointer<QTimeEdit> durationPicker_;
  std::unique_ptr<PreviewSound> sound_;
  bool observing_ = false;
};

void registerTimerPaneBuilder();

}  // namespace tvx
