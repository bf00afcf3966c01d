/*
 * Turns the hardware notifications of a devices controller into rescans of the outputs. awake()
 * makes the object the controller's delegate, registers the listeners and scans once; after that
 * each callback rescans only in application state 0. The instance and the extra listener are plain
 * pointers that keep nothing alive.
 */
#include "audio/AudioBackgroundListeners.h"

namespace tvx {

TVX_DEFINE_CLASS(AudioBackgroundListeners) {}

namespace {
AudioBackgroundListeners* gInstance = nullptr;
AudioDevicesControllerDelegate* gDeviceChangedListenerObject = nullptr;
std::function<int()>& stateProvider() {
  static std::function<int()> provider;
  return provider;
}
}  // namespace

Ref<AudioBackgroundListeners> AudioBackgroundListeners::awake() {
  auto l = alloc<AudioBackgroundListeners>();
  gInstance = l.get();
  l->devicesController_ = AudioDevicesController::initWithDelegate(l.get());
  l->devicesController_->registerListeners();
  l->defaultListener();
  return l;
}

AudioBackgroundListeners::~AudioBackgroundListeners() {
  // The controller is reference counted and may outlive this object, so its pointer back is
  // cleared.
  if (devicesController_) {
    devicesController_->removeListeners();
    devicesController_->setDelegate(nullptr);
  }
  // A later awake() may have replaced the instance; that newer one must stay.
  if (gInstance == this) gInstance = nullptr;
}

AudioBackgroundListeners* AudioBackgroundListeners::instance() { return gInstance; }

void AudioBackgroundListeners::setApplicationStateProvider(std::function<int()> provider) {
  stateProvider() = std::move(provider);
}

int AudioBackgroundListeners::applicationState() { return stateProvider() ? stateProvider()() : 0; }

void AudioBackgroundListeners::SetDeviceChangedListenerObject(AudioDevicesControllerDelegate* object) {
  gDeviceChangedListenerObject = object;
}

void AudioBackgroundListeners::RemoveDeviceChangedListenerObject() { gDeviceChangedListenerObject = nullptr; }

void AudioBackgroundListeners::defaultListener() {
  devicesController_->scanForCurrentOutputDevices();
  devicesController_->scanAllOutputDevices();
}

void AudioBackgroundListeners::defaultOutputChanged() {
  if (applicationState() == 0) defaultListener();
}

void AudioBackgroundListeners::defaultSystemOutputChanged() {
  if (applicationState() == 0) defaultListener();
}

void AudioBackgroundListeners::devicesChanged() {
  // Outside state 0 the extra listener is not told either; when idle, it hears of the change
  // before the rescan.
  if (applicationState() != 0) return;
  if (gDeviceChangedListenerObject) gDeviceChangedListenerObject->devicesChanged();
  defaultListener();
}

}  // namespace tvx
