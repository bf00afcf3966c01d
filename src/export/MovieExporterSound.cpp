// The end of the export: the active audio clips rendered and mixed into one sound track; then the chapter track, the closing of the movie, the completion sound and the
// delegate's exportDone.

#include <QAbstractButton>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "composition/CompositionBaseObject.h"
#include "composition/CompositionChapterMark.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionEditorInterface.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionObjectsContainerTrack.h"
#include "export/ExportChapters.h"
#include "export/MovieExportSheetController.h"
#include "export/MovieExporter.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaultsController.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieWriter.h"
#include "platform/movie/SampleDescription.h"
#include "platform/movie/TextSample.h"

namespace tvx {

namespace {

QString text(const char* key) { return localizedString(QString::fromLatin1(key)); }

// Plays a sound of the resources once on the default output. The stream lives until the sound
// has played (or the program ends).
void playOnDefaultOutput(const QString& soundName) {
  QString path = resourcePath(QStringLiteral("sounds/%1.caf").arg(soundName));
  if (!QFileInfo::exists(path)) {
    logLine(QStringLiteral("no sound named %1").arg(soundName));
    return;
  }
  QString error;
  auto movie = MovieFile::open(path, &error);
  MovieTrack* track = nullptr;
  // If the file did not open, the loop ends before its first pass and track stays null. With
  // several sound tracks the last one is taken.
  for (size_t i = 0; movie && i < movie->trackCount(); ++i)
    if (movie->track(i)->kind() == TrackKind::Sound) track = movie->track(i);
  auto config = track ? track->codecConfig(1) : nullptr;
  auto decoder = config ? AudioDecoder::create(*config, &error) : nullptr;
  // One check covers a file that did not open, a missing sound track, a missing codec
  // configuration and a decoder that could not be made, since each null leads to the next.
  if (!decoder) {
    logLine(QStringLiteral("Can't decode the sound '%1': %2").arg(path, error));
    return;
  }
  auto frames = std::make_shared<std::vector<float>>();
  QByteArray packet;
  // Samples are numbered from 1. A read or decode error ends the loop, but what was decoded up to
  // then is still played.
  for (uint64_t s = 1; s <= track->sampleCount(); ++s)
    if (!track->readSample(s, &packet, &error) || !decoder->decode(packet, frames.get())) break;
  decoder->drain(frames.get());
  auto backend = AudioHardwareSystem::backend();
  if (!backend || frames->empty()) return;
  auto snapshot = backend->snapshot();
  const AudioDeviceRecord* sink = snapshot ? snapshot->device(snapshot->defaultOutput) : nullptr;
  if (!sink) {
    logLine(QStringLiteral("no default output for the sound %1").arg(soundName));
    return;
  }
  OSStatus status = 0;
  std::shared_ptr<AudioPlayback> playback =
      backend->play(sink->name, decoder->sampleRate(), decoder->channels(), frames, &status);
  if (!playback || status != 0) {
    logCallError("AudioBackend::play", status);
    return;
  }
  const int channels = std::max(1, decoder->channels());
  // frames counts the values of all channels together, hence the division by channels: 88200
  // values in 2 channels at 44100 Hz are 1 second, and the timer below fires after 1500 ms. The
  // lower bounds of 1 prevent a division by zero.
  const double seconds = double(frames->size()) / channels / std::max(1, decoder->sampleRate());
  // The empty closure exists only to hold the playback reference until the timer fires. Without it
  // the reference would go when this function returns.
  QTimer::singleShot(int(std::ceil(seconds * 1000)) + 500, [playback] {});
}

std::function<void(const QString&)>& completionSoundPlayer() {
  // An empty function means no replacement is set, and playCompletionSoundIfWanted() then uses
  // playOnDefaultOutput.
  static std::function<void(const QString&)> player;
  return player;
}

}  // namespace

void MovieExporter::setCompletionSoundPlayer(std::function<void(const QString& soundName)> player) {
  completionSoundPlayer() = std::move(player);
}

// ---- sound phase -------------------------------------------------------------------------------

// The sound is rendered beside the video as soon as the video track exists (so the sound track
// comes after it in the movie): its end is taken up once the video is done.
void MovieExporter::startAudioWithTheVideo() {
  // audioStarted_ makes repeated calls harmless. Once the video is finished the sound belongs to
  // startAudioPhase().
  if (audioStarted_ || stopped_ || videoFinished_ || !movie_) return;
  audioStarted_ = true;
  excludedAudioClips_.clear();
  // The result is not needed: if no render started, there is no renderer, and startAudioPhase()
  // goes through exportAudio() and looks for clips again.
  startAudioRender();
}

void MovieExporter::startAudioPhase() {
  if (sheetController_) sheetController_->setActivityTo(text("Export_Exporting_Audio"), false, true);
  // The render either ended already, with its status parked, or is still running and will call
  // finishAudioRender itself. videoFinished_ must be set before this point, or the callback would
  // park its status after this check has passed.
  if (currentAudioTrackExporter_) {  // started with the video
    if (pendingAudioStatus_) {
      const int status = *pendingAudioStatus_;
      pendingAudioStatus_.reset();
      finishAudioRender(status);
    }
    return;
  }
  if (!audioStarted_) excludedAudioClips_.clear();
  audioStarted_ = true;
  exportAudio();
}

void MovieExporter::exportAudio() {
  // Holds the exporter until the method returns, because both ways out can end in a message on
  // which the delegate lets it go.
  auto keep = selfAs<MovieExporter>();
  // Tested before each render, so a cancel requested during one mix does not lead to another after
  // a clip was excluded.
  if (cancelAfterAudioClip_) {
    cancelAfterAudioClip_ = false;
    cancelExport();
    return;
  }
  // False means there is nothing to render, and the movie is completed at once. Otherwise the
  // renderer's callback carries the export on.
  if (!startAudioRender()) audioExportComplete();
}

// One render for all the clips to hear: players on this platform (and video sites) take only a
// movie's first sound track, so a track per clip would leave every clip after the first silent.
bool MovieExporter::startAudioRender() {
  auto keep = selfAs<MovieExporter>();
  const ExportAudioServices& services = exportAudioServices();
  auto c = container();
  const auto clips = c ? c->activeUncachedAudioTracks() : QList<Ref<CompositionBaseObject>>();
  ExportAudioMixRenderer::Request request;
  for (const Ref<CompositionBaseObject>& clip : clips) {
    // Previews are stopped for all the active clips, including the muted and disabled ones skipped
    // below.
    if (services.stopMoviePreview) services.stopMoviePreview(*clip);
    auto timelineTrack = clip->containerTrack();
    const bool muted = services.isMuted && services.isMuted(*clip);
    if ((timelineTrack && timelineTrack->isDisabled()) || muted) continue;
    // Clips are compared by identity, so excluding one does not drop another with the same
    // content.
    const bool excluded = std::any_of(excludedAudioClips_.begin(), excludedAudioClips_.end(),
                                      [&](const Ref<CompositionBaseObject>& e) { return e.get() == clip.get(); });
    if (!excluded) request.clips.append(clip);
  }
  // If the only clip failed and was excluded, the second attempt ends here and the movie is
  // finished without sound.
  if (request.clips.isEmpty() || !movie_) return false;
  if (!services.makeRenderer) {
    logLine(QStringLiteral("no offline audio renderer: the export gets no sound track"));
    return false;
  }
  currentAudioTrackExporter_ = services.makeRenderer();
  pendingAudioStatus_.reset();
  // Kept in the order of the request, because failedClip() answers an index into that list.
  audioClipsInRender_ = request.clips;
  request.toMovie = movie_.get();
  request.length = double(movieLength_);
  request.outFormat = asbd_;
  request.channelLayoutTag = channelLayoutTag_;
  request.autofillASBD = fillASBD_;
  // The exporter owns the renderer and the renderer holds this callback, so a strong reference
  // here would keep both alive in a cycle. The raw renderer pointer is only compared, which drops
  // late calls from a renderer already replaced or released.
  WeakRef<MovieExporter> weak = keep;
  ExportAudioMixRenderer* renderer = currentAudioTrackExporter_.get();
  currentAudioTrackExporter_->exportTrack(request, [weak, renderer](int status) {
    auto self = weak.lock();
    if (!self || self->currentAudioTrackExporter_.get() != renderer) return;
    // While frames are still being encoded the movie must not be completed, so the status waits
    // for startAudioPhase().
    if (!self->videoFinished_) {
      self->pendingAudioStatus_ = status;
      return;
    }
    self->finishAudioRender(status);
  });
  return true;
}

void MovieExporter::finishAudioRender(int status) {
  ExportAudioMixRenderer* renderer = currentAudioTrackExporter_.get();
  if (status == 0) audioExportDone(renderer);
  else audioExportFailed(renderer);
}

void MovieExporter::releaseAudioRenderer() {
  // The renderer may be calling from inside itself: it goes in a later pass.
  std::shared_ptr<ExportAudioMixRenderer> finished(currentAudioTrackExporter_.release());
  // The closure deletes the renderer when the timer fires. currentAudioTrackExporter_ is already
  // null, so exportAudio() can put a new renderer in place within the same pass.
  QTimer::singleShot(0, [finished] {});
  audioClipsInRender_.clear();
}

void MovieExporter::audioExportFailed(ExportAudioMixRenderer* renderer) {
  auto keep = selfAs<MovieExporter>();
  if (cancelAfterAudioClip_) {  // stopped for the cancel
    audioExportDone(renderer);
    return;
  }
  const int status = renderer ? renderer->failureStatus() : -1;
  runAlertPanel(text("Movie_Export_AudioFail_Title"), formatString(text("Movie_Export_AudioFail_MSG_Code"), {status}),
                text("OK"));
  const int failed = renderer ? renderer->failedClip() : -1;
  if (failed >= 0 && failed < audioClipsInRender_.size()) {
    // The clip that failed is left out and the others are mixed again.
    excludedAudioClips_.append(audioClipsInRender_.at(failed));
    // Must follow the exclusion above, since it empties audioClipsInRender_, from which the failed
    // clip is taken.
    releaseAudioRenderer();
    // With clips A, B and C and a failed index of 1, the next mix holds A and C, and index 1 then
    // means C. Each failure removes one clip, so over an unchanged set the retries come to an end.
    exportAudio();
    return;
  }
  audioExportDone(renderer);  // no sound track
}

void MovieExporter::audioExportDone(ExportAudioMixRenderer*) {
  auto keep = selfAs<MovieExporter>();
  releaseAudioRenderer();
  if (cancelAfterAudioClip_) {
    cancelAfterAudioClip_ = false;
    cancelExport();
    return;
  }
  audioExportComplete();
}

// ---- completion --------------------------------------------------------------------------------

void MovieExporter::audioExportComplete() {
  auto keep = selfAs<MovieExporter>();
  closeSheet();
  // The chapter track has to be added before closeMovie(), which releases the writer.
  createAndWriteChapterMarks();
  QString error;
  // A failed close leaves through failExport(), so neither the completion sound nor exportDone
  // follows.
  if (!closeMovie(&error)) {
    failExport(kExportEncodeFailure);
    return;
  }
  playCompletionSoundIfWanted();
  if (delegate_) delegate_->exportDone(this);
}

void MovieExporter::createAndWriteChapterMarks() {
  if (!delegate_ || !movie_ || !delegate_->hasChapterMarks()) return;
  const auto marks = delegate_->chronologicallySortedChapterMarks();
  if (marks.isEmpty()) return;
  std::vector<ChapterMarkEntry> entries;
  for (const auto& m : marks) entries.push_back({m->time().seconds(), m->name()});
  MovieTrackWriter* chapters = movie_->addTrack(TrackKind::Text, uint32_t(timeScale_));
  if (!chapters) {
    logLine(QStringLiteral("media creation failed: %1").arg(-1));
    return;
  }
  chapters->setDimensions(width_, height_);
  chapters->setVolume(0);
  TextDescriptionParams style;
  style.displayFlags = 1;   // not displayed
  style.justification = 1;  // centred
  const uint32_t description = chapters->addSampleDescription(makeTextSampleDescription(style));
  // Durations are in units of the track's media time scale: at 600 units per second, 2.5 seconds
  // are 1500.
  const auto samples = chapterSamples(entries, double(movieLength_), chapters->mediaTimeScale(),
                                      text("ChapterMark_Beginning"));
  for (const ChapterSample& s : samples)
    if (!chapters->appendSample(makeUtf16TextSample(s.name, 255), s.duration, SampleFlags{}, description))
      logLine(QStringLiteral("AddMediaSample error %1").arg(movie_->errorString()));
  // Players find the chapters through this reference from the video track to the text track.
  if (track_) track_->addReference(fourCC("chap"), chapters);
  // Disabled, so the text does not play as a track of its own. The chapter reference still works.
  chapters->setEnabled(false);
}

bool MovieExporter::closeMovie(QString* error) {
  // No movie counts as success, so a second call does nothing.
  if (!movie_) return true;
  const bool ok = movie_->close(error);
  if (!ok) logLine(QStringLiteral("Error during saving the movie content. (%1)").arg(error ? *error : QString()));
  // The writer goes even when closing failed. Later calls that test movie_ then add nothing more
  // to the file.
  movie_.reset();
  return ok;
}

void MovieExporter::playCompletionSoundIfWanted() {
  if (!delegate_ || !delegate_->optionallyPlaysSoundWhenExportFinished()) return;
  const auto& controller = UserDefaultsController::sharedUserDefaultsController();
  // Two switches must both be on: the delegate's answer above and this user default.
  if (!controller->valueForKeyPath(QStringLiteral("values.playSoundWhenCompositionExportDone")).toBool()) return;
  const QString name = QStringLiteral("ExportDone");
  if (completionSoundPlayer()) completionSoundPlayer()(name);
  else playOnDefaultOutput(name);
}

}  // namespace tvx
