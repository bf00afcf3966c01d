#pragma once
// What the composition model calls in the layers above it. The editor (window controller,
// canvas, timeline), the effect filters and the application register their implementations at
// start-up in compositionServices(); the model works without them (tests give fakes): with no
// window controller the current time is 0 and the selection is empty, with no filters no
// attribute descriptions exist, the beep and alerts are silent (alerts are logged), and screens
// have no names.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "composition/CompositionTime.h"
#include "platform/foundation/Object.h"

namespace tvx {

class CompositionBaseObject;
class CompositionDocument;
class CompositionObjectsContainer;

// The editor window controller of one document.
class CompositionWindowController {
 public:
  virtual ~CompositionWindowController() = default;
  // The playhead, and the selection in selection order.
  virtual CompositionTime currentTime() const = 0;
  // Moves the playhead (the chapter-mark overview jumps to a mark).
  virtual void setCurrentTime(CompositionTime) {}
  virtual QList<Ref<CompositionBaseObject>> selectedObjects() const = 0;
  virtual void setSelectedObjects(const QList<Ref<CompositionBaseObject>>& objects) = 0;
  virtual bool isPlaying() const = 0;
  virtual void startPlay() = 0;
  virtual void stopPlay() = 0;
  // Redraw the canvas and the timeline.
  virtual void updatePreviewView() = 0;
  virtual void updateSequencerView() = 0;
  // The canvas edits the named effect: mode 0 normal, 1 its centre, 2 its mask rectangle.
  virtual void setCurrentlyEditingEffectName(const QString& effectName) = 0;
  virtual void setDisplayAndDragMode(int mode) = 0;
};

// The answer to the question whether to enlarge the canvas for a larger imported picture: the
// button chosen and the state of the box that turns the question off for the document.
struct EnlargeCanvasAnswer {
  bool enlarge = false;
  bool dontAskAgain = false;
};

// The media import of the documents (files into clips and pictures, pasted objects placed at a
// time), made by the clips library (clips/MediaImport.h), which registers it at start-up.
class CompositionMediaImporter {
 public:
  using ObjectList = QList<Ref<CompositionBaseObject>>;
  virtual ~CompositionMediaImporter() = default;
  // The new movie clips followed by the new audio clips.
  virtual ObjectList addMovieFromPath(CompositionDocument& document, const QString& path, CompositionTime t,
                                      bool askToEnlarge) = 0;
  virtual ObjectList addImagesFromPaths(CompositionDocument& document, const QStringList& paths, CompositionTime t) = 0;
  virtual void addFilesFromPaths(CompositionDocument& document, const QStringList& paths, CompositionTime t) = 0;
  virtual bool canAddFileFromURL(const QString& path) const = 0;
  virtual void addTracks(CompositionDocument& document, const ObjectList& objects, CompositionTime t) = 0;
};

struct CompositionServices {
  // Makes the one window controller of a document.
  std::function<std::shared_ptr<CompositionWindowController>(CompositionDocument&)> makeWindowController;
  // The description dictionary of a filter's input attribute ("CIAttributeClass", ...).
  std::function<QVariantMap(const QString& attributeName, const QString& filterName)> attributeDescription;
  // The system beep that answers a refused user action.
  std::function<void()> beep;
  // An application-modal alert with one button (title, message, button title).
  std::function<void(const QString& title, const QString& message, const QString& button)> runAlert;
  // Asks, on the document's window, whether to enlarge the canvas ("Increase" or "Don't
  // Increase", with a "don't ask again" box when `withSuppressionBox`).
  std::function<EnlargeCanvasAnswer(CompositionDocument&, bool withSuppressionBox)> askToEnlargeCanvas;
  // The media import (CompositionDocument's addMovieFromPath and the others).
  std::shared_ptr<CompositionMediaImporter> mediaImporter;
  // The product name of a connected screen by its display number (empty when none).
  std::function<QString(quint32 displayId)> screenNameForDisplay;

  // The program-wide queue of background extraction (waveforms, then thumbnails), registered
  // by the clips library: its steps after a clip reported back (nullptr: start the work), the
  // clips of a closing document leaving it (the extracting one cancelled and waited for), and
  // a new waveform scale handed to every sound clip of a container.
  std::function<void(CompositionBaseObject* clip)> queueWaveformExtractionDone;
  std::function<void(CompositionBaseObject* clip)> queueThumbnailGenerationDone;
  std::function<void(CompositionObjectsContainer& container)> removeClipsFromExtractionQueue;
  std::function<void(CompositionObjectsContainer& container, float scale)> setAudioScaleOfClips;
  // The movie library's idle flag: off while background extraction runs, on when it ended.
  std::function<void(bool idling)> setMovieLibraryCurrentlyIdling;
};

CompositionServices& compositionServices();
void systemBeep();
// The alert of the runAlert service; logged when the editor registered none.
void runAlertPanel(const QString& title, const QString& message, const QString& button);
// The question of the askToEnlargeCanvas service; without one (no editor) it is logged and
// answered with Increase, the box off.
EnlargeCanvasAnswer askToEnlargeCanvas(CompositionDocument& document, bool withSuppressionBox = true);

}  // namespace tvx
