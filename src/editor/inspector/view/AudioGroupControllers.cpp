/*
 * Connects the mute check box to the audio clip and fits an audio unit's parameter view into its
 * inspector group. The parameter view decides the height: a filter on it reports a new height, the
 * controller passes this to the nib view and the group view, and a notification then tells the
 * rest of the inspector. registerAudioGroups() supplies the view factory and the nib builders, so
 * it has to run before either group is loaded.
 */
#include "editor/inspector/view/AudioGroupControllers.h"

#include <QCheckBox>
#include <QEvent>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>

#include "clips/AudioTrackPlayer.h"
#include "clips/CompositionAudioTrackObject.h"
#include "editor/inspector/view/InspectorGroupView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Strings.h"
#include "platform/ui/GenericEffectView.h"

namespace tvx {

TVX_DEFINE_CLASS(AudioUnitPropertiesViewController) {}
TVX_DEFINE_CLASS(AudioPropertiesController) {}

namespace {

// Calls back after every resize of the widget it watches.
class ResizeWatcher : public QObject {
 public:
  // The watched widget is the parent, so the watcher is destroyed with it.
  ResizeWatcher(QWidget* watched, std::function<void()> resized) : QObject(watched), resized_(std::move(resized)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      const auto* resize = static_cast<QResizeEvent*>(event);
      // A change of width alone is passed over: 240 x 80 to 300 x 80 makes no call.
      if (resize->oldSize().height() != resize->size().height()) resized_();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> resized_;
};

}  // namespace

// ---- AudioUnitPropertiesViewController --------------------------------------------------------------

AudioUnitPropertiesViewController::~AudioUnitPropertiesViewController() {
  // The watcher belongs to the hosted view, which can outlive this controller, and its callback
  // captures `this`. It must go first; the QPointer is null if the view is already gone.
  if (watcher_) delete watcher_.data();
}

void AudioUnitPropertiesViewController::initWithNibNamed(const QString& nibName) {
  InspectorGroupViewController::initWithNibNamed(nibName);
  NotificationCenter::defaultCenter().removeObserver(this);
}

void AudioUnitPropertiesViewController::setAudioUnitPropertiesView(QWidget* view) {
  // Each request makes the unit a new view (registerAudioGroups): the one shown before goes.
  if (hosted_ && hosted_ != view) hosted_->deleteLater();
  // deleteLater() keeps the old view alive until the event loop runs, so its watcher is deleted at
  // once; otherwise a late resize would still call in here.
  if (watcher_) delete watcher_.data();
  hosted_ = view;
  QWidget* host = nibView();
  if (!view || !host) return;
  view->setParent(host);
  view->move(0, 0);
  view->show();
  watcher_ = new ResizeWatcher(view, [this] { audioPropertiesViewFrameChanged(); });
  // The first fit takes the width as well; later changes pass on only the height.
  host->resize(view->size());
}

void AudioUnitPropertiesViewController::audioPropertiesViewFrameChanged() {
  if (!hosted_ || !following_) return;
  const int height = hosted_->height();
  if (height == 0) return;
  QWidget* host = nibView();
  if (!host) return;
  // The nib view's resize does not feed back into this handler.
  following_ = false;
  host->resize(host->width(), height);
  following_ = true;
  // The nib view already has its new height here, so the group measures the right size, and the
  // observers are told last.
  if (InspectorGroupView* group = inspectorGroupView()) group->adjustToContentViewSize();
  NotificationCenter::defaultCenter().post(kPropertiesViewFrameChangedNotification, this);
}

// ---- AudioPropertiesController ------------------------------------------------------------------------

void AudioPropertiesController::nibDidLoad() {
  checkbox_ = outlet<QCheckBox>(QStringLiteral("mutedCheckbox"));
  if (checkbox_)
    QObject::connect(checkbox_, &QCheckBox::toggled, checkbox_, [this](bool on) {
      // Skips the write when the clip already has this state, so the model sees only real changes.
      if (on != muted()) setMuted(on);
    });
}

bool AudioPropertiesController::muted() const {
  const auto clip = currentObjectAs<CompositionAudioTrackObject>();
  return clip && clip->muted();
}

void AudioPropertiesController::setMuted(bool muted) {
  if (auto clip = currentObjectAs<CompositionAudioTrackObject>()) clip->setMuted(muted);
}

void AudioPropertiesController::takeValuesFromObject() {
  if (!checkbox_) return;
  // Blocks `toggled` until the return, so that showing the clip's state does not count as an edit
  // by the user.
  const QSignalBlocker quiet(checkbox_);
  checkbox_->setChecked(muted());
}

void registerAudioGroups() {
  // A unit's parameter view for its group: the generic view of its parameters, made anew for
  // each group that shows the unit and going with that group's view.
  AudioTrackPlayer::setViewFactory([](audio::EffectUnit* unit) -> QObject* { return new GenericEffectView(unit); });
  (void)AudioUnitPropertiesViewController::staticClass();
  (void)AudioPropertiesController::staticClass();
  // The lambda runs only at the first call, so the builders are registered once; the statements
  // above it run at every call.
  static const bool registered = [] {
    ui::registerViewBuilder(QStringLiteral("AudioUnitProperties"), [](Object*) {
      ui::NibContents nib;
      nib.topLevel = new QWidget;
      nib.topLevel->setObjectName(QStringLiteral("AudioUnitProperties"));
      // The height stays 0 until a unit's view is hosted and gives the nib view its size.
      nib.topLevel->resize(240, 0);
      return nib;
    });
    ui::registerViewBuilder(QStringLiteral("AudioTrackMuteProperty.nib"), [](Object*) {
      ui::NibContents nib;
      nib.topLevel = new QWidget;
      nib.topLevel->setObjectName(QStringLiteral("AudioTrackMuteProperty"));
      auto* layout = new QVBoxLayout(nib.topLevel);
      layout->setContentsMargins(12, 4, 10, 4);
      auto* box = new QCheckBox(localizedString(QStringLiteral("_AudioTrack_Muted"), QStringLiteral("PropertyInspectors"),
                                                QStringLiteral("Muted")));
      box->setObjectName(QStringLiteral("mutedCheckbox"));
      layout->addWidget(box);
      nib.topLevel->resize(240, 34);
      // The key must match the name that nibDidLoad() asks for; otherwise the check box is not
      // connected.
      nib.outlets.insert(QStringLiteral("mutedCheckbox"), box);
      return nib;
    });
    return true;
  }();
  (void)registered;
}

}  // namespace tvx
