#pragma once
// The defaults keys that the update check and the software-update preference pane both read and
// write: one spelling for each.

#include <QString>

namespace qv::updatedefaults {

inline const QString kDontCheck = QStringLiteral("DontCheckForUpdates");
inline const QString kAcceptBeta = QStringLiteral("acceptBetaUpdates");
inline const QString kSendProfile = QStringLiteral("sendAnonymousSystemProfile");
inline const QString kProfileTime = QStringLiteral("profile_time");
inline const QString kLastCheck = QStringLiteral("lastUpdateCheckDate");

}  // namespace qv::updatedefaults
