#pragma once
// What the export gives the program: its window descriptions, File ▸ Export… in every editor
// window (enabled while the composition has objects) and the editor's export hook. Once, after
// the application object exists.

namespace tvx {

void registerExportServices();
void registerExportViewBuilders();
// The sound phase renders clips through the audio engine's offline export (part of
// registerExportServices).
void registerExportAudioRenderer();

}  // namespace tvx
