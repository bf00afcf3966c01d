#pragma once
// What the export gives the program: its window descriptions, File ▸ Export… and File ▸ Upload…
// in every editor window (enabled while the composition has objects) and the editor's export hook. Once, after
// the application object exists.

namespace tvx {

void registerExportServices();
void registerExportViewBuilders();
// The upload panel's window description ("YouTube"; part of registerExportServices).
void registerYouTubeViewBuilders();
// The sound phase renders clips through the audio engine's offline export (part of
// registerExportServices).
void registerExportAudioRenderer();

}  // namespace tvx
