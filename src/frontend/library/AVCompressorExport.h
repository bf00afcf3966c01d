#pragma once
// The media library pane's exports through the library movie export (AVCompressor).

namespace tvx {

// Registers AVCompressor as the media library pane's export.
void registerMediaLibraryExport();

}  // namespace tvx
