#pragma once
// The names both programs use on the session bus: the recorder's announcement and the two
// interfaces (the recorder's root object, and the GUI program's). The bus names are the bundle
// identifiers (platform/foundation/System.h).

namespace tvx {

inline const char* const kRecorderAvailableNotification = "TavoluxRemoteRecorderAvailableNotification";
inline const char* const kTavoluxInterface = "com.quorvel.Tavolux.Tavolux";
inline const char* const kRecorderInterface = "com.quorvel.TavoluxRecorder.RemoteRecorderProtocol";
// The announcement's user-info key of the GUI program's token, when the programs run sandboxed.
inline const char* const kRecorderTokenKey = "token";

// What did not go as asked in a recording, for the user: the recorder sends the notes
// ("recordingNotes", a list of dictionaries) just before recordDone.
namespace recording_note {
inline const char* const kKind = "kind";
inline const char* const kSoundEnded = "soundEnded";       // a sound device went away: "track", "time"
inline const char* const kWriteFailed = "writeFailed";     // the movie could not be written further:
                                                           // "time", "error", "errno", "kept"
inline const char* const kScreenUnread = "screenUnread";   // no picture of the screen could be read
inline const char* const kPointerUnsent = "pointerUnsent"; // the desktop did not send the pointer with
                                                           // the screen in time: "time" when it came
inline const char* const kStartFailed = "startFailed";     // the recording could not start and was
                                                           // abandoned (no movie): "error", the reason
inline const char* const kTrack = "track";  // the track's name
inline const char* const kTime = "time";    // seconds of recording (double)
inline const char* const kError = "error";  // the system's text of the error (startFailed: the reason)
inline const char* const kErrno = "errno";  // its number (int)
inline const char* const kKept = "kept";    // the movie keeps what was recorded before (bool)
}  // namespace recording_note

}  // namespace tvx
