#pragma once
// The document package: a folder holding the archive "composition" (a keyed archive of the
// root dictionary), the preview picture "preview.tiff" and the folder "media" with copies of the
// media files. The reading and writing themselves are CompositionDocument's package methods
// (CompositionDocumentPackage.cpp); this header has what they share with their callers.
//
// Writing never damages what is on the disk: media files first, each complete under its final
// name before the archive that names it; the preview and the archive through temporary names;
// a save to another folder fills a temporary sibling folder and then takes the destination's
// place in one step. So a save killed at any moment leaves the previous package whole, and no
// archive ever names a media file the package lacks. Any failed step fails the save, which
// leaves the document as it was (still edited). Saves do not nest.
//
// Reading decodes only the model's classes, checks the decoded model (format version, the root
// values' types, a finite positive canvas of at most 16384 points per side) and replaces the
// document's state only when all of it is usable; otherwise the open state stays as it was and
// the error says why. On this system a package is a plain folder; opening takes the folder or
// its "composition" file.

#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <vector>

namespace tvx {

inline const QString kTavoluxErrorDomain = QStringLiteral("TavoluxErrorDomain");
inline const QString kDocumentFormatVersionKey = QStringLiteral("TavoluxDocumentFormatVersion");
inline const QString kPackageArchiveName = QStringLiteral("composition");
inline const QString kPackagePreviewName = QStringLiteral("preview.tiff");
inline const QString kPackageMediaFolderName = QStringLiteral("media");
// The version written; versions below the refused one are read alike.
constexpr int kDocumentFormatVersion = 2;
constexpr int kFirstRefusedDocumentFormatVersion = 3;
// The largest canvas side a document may state, in points.
constexpr double kMaximumCanvasSide = 16384;
// The largest preview picture side in pixels (larger canvases are drawn scaled down).
constexpr int kMaximumPreviewPixels = 2048;

// Error codes of kTavoluxErrorDomain.
enum DocumentErrorCode {
  kDocumentFormatTooNewError = 1,  // the package is of a newer format
  kDocumentUnreadableError = 2,    // no usable archive, or a model that fails the checks
  kDocumentSaveFailedError = 3,    // a step of writing failed
  kDocumentSaveInProgressError = 4,  // a save was asked for while one runs
};

// A failure a user is told about: its domain and code, and the texts of the alert.
struct DocumentError {
  QString domain;
  int code = 0;
  QString localizedDescription;
  QString localizedFailureReason;  // the detail (NSLocalizedFailureReasonErrorKey)
  bool isError() const { return code != 0; }
};

// The kinds of save: Save and Save As move the document to the written package; Save To writes
// a copy and leaves the document where it is.
enum class SaveOperation { Save, SaveAs, SaveTo };

// The package folder a path names: the path itself, or the folder of a "composition" file.
QString packageFolderForPath(const QString& path);

// The editor's view settings that travel in a package, and the copy progress displays. The
// editor's window controller implements this beside CompositionWindowController; the document
// finds it there. Without it the document keeps the values it read and writes them back.
class CompositionDocumentViewState {
 public:
  virtual ~CompositionDocumentViewState() = default;
  virtual QVariantList helperLines() const = 0;
  virtual void setHelperLines(const QVariantList& lines) = 0;
  // The sequencer's zoom.
  virtual double pixelsPerSecond() const = 0;
  virtual void setPixelsPerSecond(double pixelsPerSecond) = 0;
  virtual int previewRenderMode() const = 0;
  virtual void setPreviewRenderModeToPassOn(int mode) = 0;
  virtual QVariantMap expandedCollapsedPropertyViewStates() const = 0;
  virtual void setExpandedCollapsedPropertyViewStatesToPassOn(const QVariantMap& states) = 0;
  // The indeterminate indicator while a save copies media files.
  virtual void showCopyMediaProgress() = 0;
  virtual void hideCopyMediaProgress() = 0;
  // The sheet "CompositionResourceCopyProgress" of the asynchronous copy: shown, its bar set
  // (determinate from the first value on), ended.
  virtual void showCopyProgressSheet() = 0;
  virtual void setCopyProgress(double fraction) = 0;
  virtual void hideCopyProgressSheet() = 0;
  // The window's indicator while waveforms are extracted: determinate from 0, then each value
  // in [0, 1].
  virtual void prepareToShowAudioExtractionProgress() {}
  virtual void showAudioExtractionProgress(double /*value*/) {}
};

// Run before a package is decoded, so that what decoding needs exists (the shared style preset
// controllers register themselves here).
std::vector<std::function<void()>>& packageDecodingPreparations();

}  // namespace tvx
