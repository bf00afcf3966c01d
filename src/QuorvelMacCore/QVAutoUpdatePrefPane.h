#pragma once
// The framework's software-update preference pane. It edits the automatic update's plain
// stored defaults: "DontCheckForUpdates", "acceptBetaUpdates", "sendAnonymousSystemProfile",
// "profile_time" (the date before which no profile is sent again after the user declined) and
// shows "lastUpdateCheckDate".

#include <QCheckBox>
#include <QLabel>
#include <QPointer>

#include "QuorvelMacCore/QvrPreferencePane.h"

namespace tvx {
class UserDefaults;
}

namespace qv {

// The time the profile is held back after the user turns it off: 182 days.
inline constexpr qint64 kProfileHoldBackSeconds = 15724800;

class QVAutoUpdatePrefPane : public QvrPreferencePane {
  TVX_OBJECT(QVAutoUpdatePrefPane, QvrPreferencePane)
 public:
  void init() override;
  void loadNib() override;
  void update() override;
  void localizePrefPane();

  void checkForUpdatesClicked();
  void accpetsBetasClicked();
  void sendAnonymousSystemProfileClicked();

  // The defaults it edits: the program's own unless set (tests use a private domain).
  tvx::UserDefaults& userDefaults() const;
  void setUserDefaults(tvx::UserDefaults* defaults) { defaults_ = defaults; }

  QCheckBox* checkForUpdatesCheckBox() const { return checkForUpdatesCheckBox_; }
  QCheckBox* accpetsBetasCheckBox() const { return accpetsBetasCheckBox_; }
  QCheckBox* sendAnonymousSystemProfileCheckBox() const { return sendAnonymousSystemProfileCheckBox_; }
  QLabel* systemProfileInfoTextField() const { return systemProfileInfoTextField_; }
  QLabel* lastUpdateCheckTextField() const { return lastUpdateCheckTextField_; }

 protected:
  void takeOutlets(const tvx::ui::NibContents& nib) override;

 private:
  tvx::UserDefaults* defaults_ = nullptr;
  QPointer<QCheckBox> checkForUpdatesCheckBox_;
  QPointer<QCheckBox> accpetsBetasCheckBox_;
  QPointer<QCheckBox> sendAnonymousSystemProfileCheckBox_;
  QPointer<QLabel> systemProfileInfoTextField_;
  QPointer<QLabel> lastUpdateCheckTextField_;
};

// A date as the medium date and time styles of the current locale write it, in local time.
QString mediumDateTimeString(const QDateTime& date);

// The builder of "QVAutoUpdatePrefPane" (registered with the framework's other builders).
void registerAutoUpdatePrefPaneBuilder();

}  // namespace qv
