#pragma once
// The program-wide queue of background extraction: sound clips waiting for their waveform and
// movie clips waiting for their timeline thumbnails. One clip extracts at a time in the whole
// program (`CompositionTrackObject::currentlyExtractingTrack`); started by the media import,
// the queue makes all waveforms first, then all thumbnails, each clip reporting back through
// its container's waveformExtractionDone / thumbnailGenerationDone, which end in the steps
// here. When both lists are empty the movie library is told that the work has ended, and every
// open document's timeline is redrawn and its progress display hidden.
//
// The lists hold the clips weakly: a clip nobody else holds any more has nothing to show its
// waveform or thumbnails in, and leaves the queue by itself. A clip that reported back leaves its
// list even when its work is incomplete, so one clip never restarts over and over.
//
// Threads: the steps run on the main thread; adding and removing may happen on any thread
// (the lists are guarded by one lock, which is never held while a clip is called).

#include <QList>
#include <mutex>

#include "clips/CompositionTrackObject.h"

namespace tvx {

// What the queue asks of a sound clip.
class WaveformQueueClient {
 public:
  virtual ~WaveformQueueClient() = default;
  // The waveform exists, or its extraction was given up.
  virtual bool waveformExtractionDone() const = 0;
  // Starts the background extraction; nothing when another clip extracts now (the queue comes
  // back when that clip reports).
  virtual void extractWaveFormAndNotify() = 0;
  // The container's waveform scale changed: recompute the shown values and redraw.
  virtual void setAudioScale(float scale) = 0;
};

// What the queue asks of a movie clip.
class ThumbnailQueueClient {
 public:
  virtual ~ThumbnailQueueClient() = default;
  // A first batch of thumbnails was published (the clip needs no extraction any more).
  virtual bool previewThumbnailsGenerated() const = 0;
  // The clip cannot make thumbnails (its first frame had no size); the queue passes over it.
  virtual bool thumbnailExtractionFailed() const = 0;
  // Starts the background extraction unless the clip has thumbnails or another clip extracts.
  virtual void generateThumbnails() = 0;
};

class CompositionExtractionQueue {
 public:
  // Appends a clip unless it is listed already.
  static void addAudioTrack(const Ref<CompositionTrackObject>& clip);
  static void addVideoTrack(const Ref<CompositionTrackObject>& clip);
  // Takes a clip out (deletion of the clip, closing of its document).
  static void removeAudioTrack(const CompositionBaseObject* clip);
  static void removeVideoTrack(const CompositionBaseObject* clip);
  // The clips waiting now, in queue order.
  static QList<Ref<CompositionTrackObject>> globalAudioTracks();
  static QList<Ref<CompositionTrackObject>> globalVideoTracks();

  // The queue's steps after `clip` reported (nullptr: the work starts). The waveform step
  // starts the first sound clip without a waveform, or goes on to the thumbnails; the thumbnail
  // step starts the first movie clip without thumbnails, goes back to the waveforms when sound
  // clips were added meanwhile, or ends the work.
  static void waveformExtractionDone(CompositionBaseObject* clip);
  static void thumbnailGenerationDone(CompositionBaseObject* clip);

  // A closing document's clips leave the queue; the one extracting is resumed, then cancelled
  // (which waits for its worker).
  static void removeClipsOfContainer(CompositionObjectsContainer& container);
  // Hands the waveform scale to every sound clip of the container.
  static void setAudioScaleOfClips(CompositionObjectsContainer& container, float scale);

  // Registers the queue in the model's and the clips' service hooks that are still empty.
  static void install();
  // Empties both lists (tests).
  static void clear();
};

}  // namespace tvx
