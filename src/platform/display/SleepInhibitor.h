#pragma once
// Keeps the display awake while a recording runs: the session's screen saver service
// (org.freedesktop.ScreenSaver on the session bus) is asked to hold off blanking and sleep.
// Without a session bus or without that service the request fails with a log line; the
// program goes on as before.

#include <QString>

namespace tvx {

class DisplaySleepInhibitor {
 public:
  DisplaySleepInhibitor() = default;
  ~DisplaySleepInhibitor();  // releases a held inhibition
  DisplaySleepInhibitor(const DisplaySleepInhibitor&) = delete;
  DisplaySleepInhibitor& operator=(const DisplaySleepInhibitor&) = delete;

  // YES when the service took the request (also when one is held already).
  bool inhibit(const QString& applicationName, const QString& reason);
  // YES when a held inhibition was given back (NO when none was held or the call failed).
  bool release();
  bool isActive() const { return active_; }

 private:
  bool active_ = false;
  quint32 cookie_ = 0;
  QString path_;
};

}  // namespace tvx
