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

}  // namespace tvx
