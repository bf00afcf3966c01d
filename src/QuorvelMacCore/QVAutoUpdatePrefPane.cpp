/*
 * Shows the stored update settings as three check boxes and two labels, and writes each click
 * straight back to the defaults. Loading the view fills the outlets and then their captions;
 * update copies the stored values into the boxes, and a click handler stores the state of its own
 * box. The pane keeps no copy of the settings, so a value changed elsewhere appears at the next
 * update. The view comes from the builder registered at the end, which also routes the clicks to
 * the owning pane.
 */
#include "QuorvelMacCore/QVAutoUpdatePrefPane.h"
#include "QuorvelMacCore/QVAutoUpdateDefaults.h"

#include <QDateTime>
#include <QLocale>
#include <QVBoxLayout>

#include "QuorvelMacCore/FrameworkBundle.h"
#include "QuorvelMacCore/QVAutoUpdate.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ViewBuilders.h"

namespace qv {

using namespace tvx;

TVX_DEFINE_CLASS(QVAutoUpdatePrefPane) {}

using namespace updatedefaults;

// With a short date format of "M/d/yy" and a long time format of "h:mm:ss AP t", 5 March 2024 at
// 14:07:09 local time becomes "3/5/2024 2:07:09 PM".
QString mediumDateTimeString(const QDateTime& date) {
  const QLocale locale;
  const QDateTime local = date.toLocalTime();
  // The locale's short date with the full year, and its time with seconds but no zone.
  QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
  // The test is needed because "yyyy" itself contains "yy" twice and would grow to eight letters.
  if (!dateFormat.contains(QLatin1String("yyyy"))) dateFormat.replace(QLatin1String("yy"), QLatin1String("yyyy"));
  QString timeFormat = locale.timeFormat(QLocale::LongFormat);
  // Taking out the zone letter can leave two spaces in the middle of the format or one at an end;
  // the replacement closes the first, and trimmed() below removes the second.
  timeFormat.remove(QLatin1Char('t')).replace(QLatin1String("  "), QLatin1String(" "));
  return locale.toString(local.date(), dateFormat) + QLatin1Char(' ') + locale.toString(local.time(), timeFormat.trimmed());
}

void QVAutoUpdatePrefPane::init() {
  QvrPreferencePane::init();
  setPaneName(frameworkString(QStringLiteral("_AUTO_UP_UPDATE")));
  setNibName(QStringLiteral("QVAutoUpdatePrefPane.nib"));
  setIcon(frameworkImage(QStringLiteral("UpdateIcon"), QStringLiteral("png")));
}

// Chosen afresh on each call, so setUserDefaults takes effect with the next read or write. The
// pane only borrows that object, which must outlive its use here.
UserDefaults& QVAutoUpdatePrefPane::userDefaults() const {
  return defaults_ ? *defaults_ : UserDefaults::standardUserDefaults();
}

// The keys must match the builder's outlet names letter for letter, "accpetsBetasCheckBox"
// included. The members are QPointers that turn null when the view is deleted, which is why the
// other methods test them before use.
void QVAutoUpdatePrefPane::takeOutlets(const ui::NibContents& nib) {
  checkForUpdatesCheckBox_ = nib.outlet<QCheckBox>(QStringLiteral("checkForUpdatesCheckBox"));
  accpetsBetasCheckBox_ = nib.outlet<QCheckBox>(QStringLiteral("accpetsBetasCheckBox"));
  sendAnonymousSystemProfileCheckBox_ = nib.outlet<QCheckBox>(QStringLiteral("sendAnonymousSystemProfileCheckBox"));
  systemProfileInfoTextField_ = nib.outlet<QLabel>(QStringLiteral("systemProfileInfoTextField"));
  lastUpdateCheckTextField_ = nib.outlet<QLabel>(QStringLiteral("lastUpdateCheckTextField"));
}

// The base call has to come first: captions are set on the outlets, and localizePrefPane skips any
// that are still null.
void QVAutoUpdatePrefPane::loadNib() {
  QvrPreferencePane::loadNib();
  localizePrefPane();
}

void QVAutoUpdatePrefPane::localizePrefPane() {
  if (checkForUpdatesCheckBox_) checkForUpdatesCheckBox_->setText(frameworkString(QStringLiteral("_AUTO_UP_CHECK_FOR_UPDATES")));
  if (accpetsBetasCheckBox_) accpetsBetasCheckBox_->setText(frameworkString(QStringLiteral("_AUTO_UP_CHECK_FOR_BETAS")));
  if (sendAnonymousSystemProfileCheckBox_)
    sendAnonymousSystemProfileCheckBox_->setText(frameworkString(QStringLiteral("_AUTO_UP_INCLUDE_ANONYM_SYSTEMPROFIL")));
  if (systemProfileInfoTextField_) systemProfileInfoTextField_->setText(frameworkString(QStringLiteral("_AUTO_UP_SYSTEMPROFIL_INFO")));
}

void QVAutoUpdatePrefPane::update() {
  UserDefaults& d = userDefaults();
  // A build without a version service checks for nothing: its boxes say why they are off.
  const bool service = QVAutoUpdate::hasUpdateService(d);
  for (QCheckBox* box : {checkForUpdatesCheckBox_.data(), accpetsBetasCheckBox_.data(),
                         sendAnonymousSystemProfileCheckBox_.data()}) {
    if (!box) continue;
    box->setEnabled(service);
    box->setToolTip(service ? QString() : frameworkString(QStringLiteral("_AUTO_UP_NO_SERVICE")));
  }
  // The stored flag means "don't check" while the box means "check", so the value is inverted here
  // and again in checkForUpdatesClicked. Changing only one of the two would flip the setting at
  // each click.
  if (checkForUpdatesCheckBox_) checkForUpdatesCheckBox_->setChecked(!d.boolForKey(kDontCheck));
  if (accpetsBetasCheckBox_) accpetsBetasCheckBox_->setChecked(d.boolForKey(kAcceptBeta));
  if (sendAnonymousSystemProfileCheckBox_) sendAnonymousSystemProfileCheckBox_->setChecked(d.boolForKey(kSendProfile));
  if (lastUpdateCheckTextField_) {
    // A missing or unreadable value converts to an invalid QDateTime, which selects the "never"
    // text below.
    const QDateTime last = d.objectForKey(kLastCheck).toDateTime();
    lastUpdateCheckTextField_->setText(
        last.isValid() ? frameworkString(QStringLiteral("_AUTO_UP_LAST_CHECK")) + QLatin1Char(' ') + mediumDateTimeString(last)
                       : frameworkString(QStringLiteral("_AUTO_UP_NEVER")));
  }
}

// Qt toggles the box before it emits clicked, so isChecked() already gives the new state: ticking
// the box stores false.
void QVAutoUpdatePrefPane::checkForUpdatesClicked() {
  if (checkForUpdatesCheckBox_) userDefaults().setBool(!checkForUpdatesCheckBox_->isChecked(), kDontCheck);
}

void QVAutoUpdatePrefPane::accpetsBetasClicked() {
  if (accpetsBetasCheckBox_) userDefaults().setBool(accpetsBetasCheckBox_->isChecked(), kAcceptBeta);
}

// Turning the profile off also stores the date until which it is held back: switched off on 1
// January 2024, that is 182 days later, 1 July 2024. Turning it on writes only the flag and leaves
// an earlier date as it was.
void QVAutoUpdatePrefPane::sendAnonymousSystemProfileClicked() {
  if (!sendAnonymousSystemProfileCheckBox_) return;
  const bool on = sendAnonymousSystemProfileCheckBox_->isChecked();
  if (!on) userDefaults().setObject(Clock::current().date().addSecs(kProfileHoldBackSeconds), kProfileTime);
  userDefaults().setBool(on, kSendProfile);
}

// The widgets are made without captions or states; localizePrefPane and update supply those later.
void registerAutoUpdatePrefPaneBuilder() {
  ui::registerViewBuilder(QStringLiteral("QVAutoUpdatePrefPane"), [](Object* owner) {
    ui::NibContents nib;
    auto* view = new QWidget;
    view->resize(460, 200);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 16, 20, 16);
    auto* check = new QCheckBox(view);
    auto* betas = new QCheckBox(view);
    auto* profile = new QCheckBox(view);
    auto* info = new QLabel(view);
    info->setWordWrap(true);
    QFont small = info->font();
    // Scaled from the current font rather than fixed, so a 10 point font gives 8.5 points.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    info->setFont(small);
    // The left margin indents the note so that it reads as belonging to the profile box above it.
    info->setContentsMargins(22, 0, 0, 0);
    auto* last = new QLabel(view);
    for (QWidget* w : {static_cast<QWidget*>(check), static_cast<QWidget*>(betas), static_cast<QWidget*>(profile),
                       static_cast<QWidget*>(info)})
      layout->addWidget(w);
    // The stretch takes up the spare height and pushes the last-check line to the bottom of the
    // pane.
    layout->addStretch(1);
    layout->addWidget(last);
    nib.topLevel = view;
    nib.outlets.insert(QStringLiteral("checkForUpdatesCheckBox"), check);
    nib.outlets.insert(QStringLiteral("accpetsBetasCheckBox"), betas);
    nib.outlets.insert(QStringLiteral("sendAnonymousSystemProfileCheckBox"), profile);
    nib.outlets.insert(QStringLiteral("systemProfileInfoTextField"), info);
    nib.outlets.insert(QStringLiteral("lastUpdateCheckTextField"), last);
    // The check boxes' actions go to the pane that owns the nib.
    if (auto* pane = dynamic_cast<QVAutoUpdatePrefPane*>(owner)) {
      // The handlers hang on clicked, not toggled: setChecked in update doesn't emit clicked, so
      // refreshing the boxes never writes to the defaults.
      auto target = [pane](void (QVAutoUpdatePrefPane::*action)()) { return frameworkAction(pane, action); };
      QObject::connect(check, &QCheckBox::clicked, view, target(&QVAutoUpdatePrefPane::checkForUpdatesClicked));
      QObject::connect(betas, &QCheckBox::clicked, view, target(&QVAutoUpdatePrefPane::accpetsBetasClicked));
      QObject::connect(profile, &QCheckBox::clicked, view, target(&QVAutoUpdatePrefPane::sendAnonymousSystemProfileClicked));
    }
    return nib;
  });
}

}  // namespace qv
