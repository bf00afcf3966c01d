#pragma once
// Keeps the output list and the default outputs in step with the hardware for as long as it
// lives: its own devices controller with listeners; rescans happen only while the program is
// idle (application state 0), since a recording switches the outputs itself.

#include <functional>

#include "audio/AudioDevicesController.h"
#include "platform/foundation/Object.h"

namespace tvx {

class AudioBackgroundListeners : public Object, public AudioDevicesControllerDelegate {
  TVX_OBJECT(AudioBackgroundListeners, Object)
 public:
  ~AudioBackgroundListeners() override;
  // Made and woken as the main window's objects are: registers the listeners and scans.
  static Ref<AudioBackgroundListeners> awake();
  // The last one woken (not retained).
  static AudioBackgroundListeners* instance();

  // The application state (0 idle); the application controller installs its accessor. Without
  // one the program counts as idle.
  static void setApplicationStateProvider(std::function<int()> provider);
  static int applicationState();

  static void SetDeviceChangedListenerObject(AudioDevicesControllerDelegate* object);
  static void RemoveDeviceChangedListenerObject();

  Ref<AudioDevicesController> devicesController() const { return devicesController_; }
  void defaultListener();

  void defaultOutputChanged() override;
  void defaultSystemOutputChanged() override;
  void devicesChanged() override;

 private:
  Ref<AudioDevicesController> devicesController_;
};

}  // namespace tvx
