#pragma once
// Movie export components: a registry of the exporters a library recording can be converted
// with, searched like a component manager searches (type, subtype, manufacturer, flags under a
// mask, zero fields matching anything). Each component opens instances that validate a movie,
// name their file extension, keep their settings in a QuickTime atom container, may show a
// settings dialog and export a whole movie to a file with a progress procedure.
//
// The registry holds "QuickTime Movie" ('MooV', written by our movie writer), "MPEG-4" ('mpg4')
// and "Wave" ('WAVE', valid only for movies with sound), the last two written through
// libavformat. Every instance runs on any thread.

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

#include "export/ExportSettings.h"
#include "platform/foundation/FourCC.h"

class QWidget;

namespace tvx {

class MovieFile;

// Component flags of movie exporters.
constexpr uint32_t kCanMovieExportFiles = 0x10;
constexpr uint32_t kHasMovieExportUserInterface = 0x20;
constexpr uint32_t kCanMovieExportValidateMovie = 0x10000;
constexpr uint32_t kComponentIsMissing = 0x20000000;

// Status codes of the export components.
constexpr int kNoErr = 0;
constexpr int kParamErr = -50;
constexpr int kUserCanceledErr = -128;
constexpr int kIOErr = -36;
constexpr int kInvalidMovieErr = -2010;
constexpr int kCodecErr = -8960;
constexpr int kNotValidForExporter = 1;  // the movie is not valid for the exporter

struct ComponentDescription {
  FourCC componentType = 0;
  FourCC componentSubType = 0;
  FourCC componentManufacturer = 0;
  uint32_t componentFlags = 0;
  uint32_t componentFlagsMask = 0;

  // The 20 bytes as the component manager reports them: five 32-bit fields in memory order.
  QByteArray toData() const;
  // Missing bytes read as zero; bytes past the 20 are ignored.
  static ComponentDescription fromData(const QByteArray& data);
  // Whether a registered component `c` matches this description used as a search key.
  bool matches(const ComponentDescription& c) const;
  friend bool operator==(const ComponentDescription&, const ComponentDescription&) = default;
};

// Four-character code as text: printable ASCII bytes as themselves, other bytes as "$" and two
// lowercase hexadecimal digits; 0 as the empty text.
QString OSTypeToNSString(FourCC code);

// What an exporter writes, decoded from its settings container.
struct LibraryExportSettings {
  VideoCompressionSettings video;
  SoundCompressionSettings sound;
  bool enableVideo = true;
  bool enableSound = true;
  QSize size;  // 0 × 0: the movie's own size
};

// One open exporter.
class ExportComponentInstance {
 public:
  // The fraction done as 16.16 fixed point; a nonzero answer stops the export with that code.
  using ProgressProc = std::function<int(int32_t fraction)>;
  virtual ~ExportComponentInstance() = default;
  virtual int validate(const MovieFile& movie, bool* valid) = 0;
  virtual int getFileNameExtension(FourCC* extension) = 0;
  virtual int setSettingsFromAtomContainer(const QTAtomContainer& settings) = 0;
  virtual int getSettingsAsAtomContainer(QTAtomContainer* settings) = 0;
  // The settings dialog for the movie; userCanceledErr when the user cancelled it.
  virtual int requestSettings(const MovieFile& movie, QWidget* parent) = 0;
  virtual void setProgressProc(ProgressProc proc) = 0;
  // Converts the whole movie into a new file at `path`.
  virtual int exportToFile(const MovieFile& movie, const QString& path) = 0;
};

struct ExportComponent {
  ComponentDescription description;
  QString name;
  std::function<std::unique_ptr<ExportComponentInstance>()> open;
};

// The registered components in registration order; tests may add their own.
std::vector<std::shared_ptr<const ExportComponent>>& exportComponentRegistry();
// The components matching a search key, in registry order.
std::vector<std::shared_ptr<const ExportComponent>> findExportComponents(const ComponentDescription& key);
std::shared_ptr<const ExportComponent> findFirstExportComponent(const ComponentDescription& key);

// The key the presets find the QuickTime movie exporter with.
ComponentDescription quickTimeMovieExporterKey();

// The component list for a movie: exporters of type 'spit' and the subtype (0: any) that can
// export files and validate movies, except "TEXT" and "PICT" exporters and those that reject
// the movie, give no extension or have no name. Entries are maps with "componentDescription"
// (20 bytes) and "name".
QVariantList availableComponentsForComponentSubType(FourCC subType, const MovieFile& movie);

// The settings an exporter's dialog edits. The Qt dialog (video and sound settings through the
// export's two dialogs, the linked size fields) unless a test set another; nullptr restores it.
class LibraryExportDialog {
 public:
  virtual ~LibraryExportDialog() = default;
  // False when the user cancelled.
  virtual bool run(LibraryExportSettings& settings, const ExportComponent& component, const MovieFile& movie,
                   QWidget* parent) = 0;
};
LibraryExportDialog& libraryExportDialog();
void setLibraryExportDialog(LibraryExportDialog* dialog);

// Settings containers of the exporters: the video settings, 'envi', 'enso', the sound settings
// and the size in 'vide' ('wdth', 'hegt' in 16.16).
QTAtomContainer libraryExportContainer(const LibraryExportSettings& settings);
// The container as the exporter of `subType` reads it over `base`: what the container holds
// replaces the base's values (a codec the exporter cannot write becomes its default, H.264; a
// missing size means the movie's own); damaged settings answer nothing with the reason.
std::optional<LibraryExportSettings> readLibraryExportSettings(const QTAtomContainer& container, FourCC subType,
                                                               const LibraryExportSettings& base,
                                                               QString* error = nullptr);
// The settings a new instance of the exporter of `subType` starts with: H.264 at normal
// quality, 24 fps; AAC 44.1 kHz stereo (Wave: 16-bit PCM).
LibraryExportSettings exporterDefaultSettings(FourCC subType);
// Sets 'wdth' and 'hegt' in the 'vide' atom (added when missing), replacing any earlier values.
void setContainerSize(QTAtomContainer& container, QSize size);
// Sets a one-byte child atom of the root ('envi', 'enso').
void setContainerFlag(QTAtomContainer& container, FourCC type, bool value);

}  // namespace tvx
