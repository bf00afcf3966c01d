#pragma once
// The two groups of a sound clip: the mute switch, and one group per audio unit of the clip
// that hosts the unit's own parameter view. The hosted view belongs to the unit; when its
// height changes the group follows and asks the inspector to lay its stack out again
// ("TavoluxPropertiesViewFrameChangedNotification"). A height of 0 changes nothing. The unit's
// view is its generic parameter view, made for the group and going with the group's view.

#include <QObject>
#include <QPointer>

#include "editor/inspector/view/InspectorGroupViewController.h"

class QCheckBox;

namespace tvx {

class AudioUnitPropertiesViewController : public InspectorGroupViewController {
  TVX_OBJECT(AudioUnitPropertiesViewController, InspectorGroupViewController)
 public:
  ~AudioUnitPropertiesViewController() override;
  // The base's, then leaves the notification centre: the hosted view shows the unit's values
  // itself, so undo and redo do not refresh the group (the inspector rebuilds the stack).
  void initWithNibNamed(const QString& nibName) override;
  void redisplay(const Notification&) override {}

  // Hosts V in the nib view (the previous view leaves it) and sizes the nib view to V.
  void setAudioUnitPropertiesView(QWidget* view);
  QWidget* currentAudioUnitPropertiesView() const { return hosted_; }
  // V's frame changed: the nib view and the group view take V's height (not for 0).
  void audioPropertiesViewFrameChanged();

 private:
  QPointer<QWidget> hosted_;
  QPointer<QObject> watcher_;  // follows the hosted view's resizes
  bool following_ = true;
};

class AudioPropertiesController : public InspectorGroupViewController {
  TVX_OBJECT(AudioPropertiesController, InspectorGroupViewController)
 public:
  void nibDidLoad() override;
  // The clip's flag; setting it is not time-based (the clip keeps playing, silent, when the
  // editor plays).
  bool muted() const;
  void setMuted(bool muted);
  // Reads the flag again into the check box.
  void takeValuesFromObject() override;

 private:
  QPointer<QCheckBox> checkbox_;
};

// Registers both classes and the builders of their nibs (once; again is harmless).
void registerAudioGroups();

}  // namespace tvx
