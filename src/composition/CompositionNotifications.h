#pragma once
// Names and user-info keys of the notifications the composition model posts and observes.

#include <QString>

namespace tvx {

// Posted by an object whose values changed (object = its container; "changedObject" = the
// object) and by the document after an undo (no user info).
inline const QString kObjectChangedNotification = QStringLiteral("objectChanged");
inline const QString kChangedObjectKey = QStringLiteral("changedObject");
// Posted after an object's animation switch was set (object = the container).
inline const QString kObjectAnimationEnabledChangedNotification =
    QStringLiteral("Tavolux_ObjectAnimationEnabledChangedNotificationName");
// Posted before the container removes an object (object = the document).
inline const QString kObjectWillBeDeletedNotification = QStringLiteral("Tavolux_objectWillBeDeletedNotificationName");
// Posted by the editor when the user moves the current time (object = the container; "time").
inline const QString kManuallyChangedTimeNotification = QStringLiteral("Tavolux_ManuallyChangedTimeNotification");
inline const QString kTimeKey = QStringLiteral("time");
// The chapter marks changed (object = the document).
inline const QString kChapterMarksChangedNotification = QStringLiteral("Tavolux_ChapterMarksChangedNotification");
// A chapter mark's name was set, or undo or redo restored one of its values (object = the mark).
inline const QString kChapterMarkChangedNotification = QStringLiteral("Tavolux_ChapterMarkChangedNotification");
// Playback started or stopped (object = the container; "currentTime").
inline const QString kDidStartPlayNotification = QStringLiteral("didStartPlay");
inline const QString kDidStopPlayNotification = QStringLiteral("didStopPlay");
inline const QString kCurrentTimeKey = QStringLiteral("currentTime");
// A sound clip's waveform is done (object = the container; "track" = the clip).
inline const QString kWaveformGeneratedNotification = QStringLiteral("TavoluxWaveformGeneratedNotificationName");
inline const QString kTrackKey = QStringLiteral("track");

}  // namespace tvx
