#include "clips/MediaImport.h"

#include <QFileInfo>
#include <QImageIOHandler>
#include <QImageReader>
#include <algorithm>

#include "clips/CompositionAudioTrackObject.h"
#include "clips/CompositionMovieTrackObject.h"
#include "clips/CompositionQTMovie.h"
#include "clips/ExtractionQueue.h"
#include "clips/TrackMetadata.h"
#include "composition/CompositionDocument.h"
#include "composition/CompositionImageObject.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionUndoManager.h"
#include "composition/DocumentMediaManager.h"
#include "composition/Helpers.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UndoManager.h"
#include "platform/movie/CodecConfig.h"
#include "platform/movie/MovieFile.h"

namespace tvx {

const QString CompositionMediaImport::kMouseTrackName = QStringLiteral("TavoluxMouseTrack");
const QString CompositionMediaImport::kChapterTrackName = QStringLiteral("TavoluxChapterTrack");

namespace {

constexpr FourCC kVideoMedia = fourCC("vide");
constexpr FourCC kSoundMedia = fourCC("soun");

QString text(const char* key) { return localizedString(QString::fromLatin1(key)); }

// The larger of both sides, each held to the import's bound.
QSizeF grownCanvas(QSizeF canvas, QSizeF size) {
  const double limit = CompositionMediaImport::kMaximumCanvasSide;
  return QSizeF(std::min(limit, std::max(canvas.width(), size.width())),
                std::min(limit, std::max(canvas.height(), size.height())));
}

// libavformat's names of multiplexed MPEG program and transport streams.
bool isMultiplexedMpeg(const MovieFile& movie) {
  return !movie.isQuickTime() &&
         (movie.formatName() == QLatin1String("mpeg") || movie.formatName() == QLatin1String("mpegts"));
}

// The channel count of a sound track's first description, or 0 when it cannot be read or
// nothing decodes it.
int soundChannels(const MovieTrack& track) {
  if (!track.sampleDescription(1)) return 0;
  const std::shared_ptr<const CodecConfig> config = track.codecConfig(1);
  return config ? config->channels() : 0;
}

// A picture's turn by its orientation tag: 6 → 90, 8 → 270, 3 → 180, anything else 0.
float rotationForTransformation(QImageIOHandler::Transformations t) {
  if (t == QImageIOHandler::TransformationRotate90) return 90;
  if (t == QImageIOHandler::TransformationRotate270) return 270;
  if (t == QImageIOHandler::TransformationRotate180) return 180;
  return 0;
}

bool isRefusedType(const QString& type) {
  return type.contains(QLatin1String("protected")) || typeConformsTo(type, QStringLiteral("com.adobe.flash.video"));
}

}  // namespace

void CompositionMediaImport::install() {
  auto& services = compositionServices();
  if (!services.mediaImporter) services.mediaImporter = std::make_shared<CompositionMediaImport>();
}

// ---- movies ---------------------------------------------------------------------------------------------

CompositionMediaImporter::ObjectList CompositionMediaImport::addMovieFromPath(CompositionDocument& document,
                                                                            const QString& path, CompositionTime t,
                                                                            bool askToEnlarge) {
  auto container = document.compositionObjectContainer();
  if (!container) return {};
  UndoGrouping group(document.undoManager());
  auto entry = document.mediaManager()->entryForResourceWithFileSystemPath(path);
  auto movie = alloc<CompositionQTMovie>();
  movie->initWithMediaEntry(entry);
  if (!movie->movie()) {
    movie->loadResources();  // logs why the file does not open
    if (!movie->movie()) {
      const QString name = QFileInfo(path).fileName();
      runAlertPanel(text("_CompositionDocument_AddTrack_NoMovie_Title"),
                    text("_CompositionDocument_AddTrack_NoMovie_Msg").replace(QLatin1String("%@"), name),
                    text("OK"));
      return {};
    }
  }

  QSizeF canvas = container->canvasSize();
  bool enlarge = false;
  QList<Ref<CompositionMovieTrackObject>> videoClips;
  QList<Ref<CompositionAudioTrackObject>> audioClips;
  Ref<CompositionMovieTrackObject> owner;
  auto answer = [&] {
    ObjectList out;
    for (const auto& c : videoClips) out.append(c);
    for (const auto& c : audioClips) out.append(c);
    return out;
  };
  const QString baseName = QFileInfo(path).completeBaseName();
  const MovieFile& file = *movie->movie();
  const double movieScale = file.timeScale() > 0 ? double(file.timeScale()) : 600.0;

  for (unsigned i = 0; i < movie->numberOfTracks(); ++i) {
    const MovieTrack* track = movie->trackWithIndex(i);
    if (!track) continue;
    const QString name = trackName(track).isNull() ? track->name() : trackName(track);
    if (name == kMouseTrackName || name == kChapterTrackName || !track->isEnabled()) continue;
    if (isMultiplexedMpeg(file)) {
      runAlertPanel(text("_Muxed_media_title"), text("_Muxed_media_msg"), text("OK"));
      return answer();
    }
    const FourCC type = track->mediaType();
    if (type != kVideoMedia && type != kSoundMedia) continue;
    if (type == kSoundMedia) {
      const int channels = soundChannels(*track);
      if (channels <= 0) {
        logLine(QStringLiteral("QTSoundDescriptionConvert failed"));
        continue;
      }
      if (channels > 2) {
        logLine(QStringLiteral("Skipping track with %1 audio channels").arg(channels));
        continue;
      }
    }
    // The offset is kept in the movie's time scale (the track header's unit).
    const double offset = double(track->offset()) / movieScale;
    Ref<CompositionTrackObject> clip;
    Ref<CompositionMovieTrackObject> video;
    Ref<CompositionAudioTrackObject> audio;
    if (type == kVideoMedia) {
      clip = video = alloc<CompositionMovieTrackObject>();
    } else {
      clip = audio = alloc<CompositionAudioTrackObject>();
    }
    clip->initWithCompositionObjectsContainer(container);
    clip->setMovie(movie);
    clip->setTrackOffset(offset);
    clip->setTrackIndex(i);
    clip->setName(name.isEmpty() ? baseName : baseName + QStringLiteral("/%1").arg(name));
    clip->setStartTimeEndTime(t + offset, t + offset + clip->duration());
    if (video) {
      videoClips.append(video);
      const QSizeF size = video->size().toQt();
      if (container->wouldIncreaseCanvasSize(size)) {
        canvas = grownCanvas(canvas, size);
        enlarge = true;
      }
    } else {
      audioClips.append(audio);
    }
    container->addObject(clip);
    if (video && !owner) owner = video;
  }

  for (const auto& audio : audioClips) {
    if (owner) owner->addDependentTrack(audio);
    CompositionExtractionQueue::addAudioTrack(audio);
  }
  for (const auto& video : videoClips) CompositionExtractionQueue::addVideoTrack(video);
  container->waveformExtractionDone(nullptr);

  if (enlarge && container->wouldIncreaseCanvasSize(canvas)) {
    bool increase = false;
    if (!askToEnlarge) {
      // A composition made from a recording takes the recording's size without a question.
      increase = true;
    } else if (!document.dontAskAboutEnlargingAgain()) {
      const EnlargeCanvasAnswer reply = askToEnlargeCanvas(document, true);
      if (reply.dontAskAgain) document.setDontAskAboutEnlargingAgain(true);
      increase = reply.enlarge;
    }
    if (increase) {
      container->increaseCanvassSizeTo(canvas);
      for (const auto& video : videoClips) video->setNoneAnimationStateFromTrackMatrix();
    }
  }
  return answer();
}

// ---- pictures -------------------------------------------------------------------------------------------

CompositionMediaImporter::ObjectList CompositionMediaImport::addImagesFromPaths(CompositionDocument& document,
                                                                              const QStringList& paths,
                                                                              CompositionTime t) {
  auto container = document.compositionObjectContainer();
  if (!container) return {};
  UndoGrouping group(document.undoManager());
  QList<Ref<CompositionImageObject>> images;
  bool declined = false;
  for (const QString& path : paths) {
    auto entry = document.mediaManager()->entryForResourceWithFileSystemPath(path);
    QImageReader reader(path);
    reader.setAutoTransform(false);  // the turn becomes the object's rotation
    if (!reader.canRead()) continue;
    const QSize pixels = reader.size();
    const float rotation = rotationForTransformation(reader.transformation());

    auto image = alloc<CompositionImageObject>();
    image->initWithCompositionObjectsContainer(container);
    image->setStartTimeEndTime(t, t + 10.0);
    image->setRotationForTime(rotation, CompositionTime(0));
    QSizeF size;
    if (pixels.width() > 0 && pixels.height() > 0) {
      image->setOriginalImageSize(Size(float(pixels.width()), float(pixels.height())));
      image->setImageFromMediaEntry(entry);
      size = QSizeF(pixels);
    } else {
      image->setImageFromMediaEntry(entry);
      size = image->originalImageSize().toQt();
    }
    if (!image->image().isValid()) {
      // The file does not load as a picture: the entry loses this user again (and is dropped
      // with the next save).
      document.mediaManager()->removedMediaEntry(entry);
      continue;
    }

    if (container->wouldIncreaseCanvasSize(size)) {
      if (askToEnlargeCanvas(document, false).enlarge)
        container->increaseCanvassSizeTo(grownCanvas(container->canvasSize(), size));
      else
        declined = true;
    }
    container->addObject(image);
    images.append(image);
  }
  if (declined)
    for (const auto& image : images) image->scaleToFitInCanvas();
  ObjectList out;
  for (const auto& image : images) out.append(image);
  return out;
}

// ---- dropped files ----------------------------------------------------------------------------------------

void CompositionMediaImport::addFilesFromPaths(CompositionDocument& document, const QStringList& paths,
                                               CompositionTime t) {
  UndoGrouping group(document.undoManager());
  for (const QString& path : paths) {
    const QString type = typeOfFile(path);
    if (isRefusedType(type)) continue;
    if (typeConformsTo(type, QStringLiteral("public.image")))
      addImagesFromPaths(document, {path}, t);
    else if (typeConformsTo(type, QStringLiteral("public.movie")) || typeConformsTo(type, QStringLiteral("public.audio")))
      addMovieFromPath(document, path, t, true);
  }
}

bool CompositionMediaImport::canAddFileFromURL(const QString& path) const {
  const QString type = typeOfFile(path);
  if (isRefusedType(type)) return false;
  return typeConformsTo(type, QStringLiteral("public.image")) || typeConformsTo(type, QStringLiteral("public.movie")) ||
         typeConformsTo(type, QStringLiteral("public.audio"));
}

// ---- pasted objects ----------------------------------------------------------------------------------------

void CompositionMediaImport::addTracks(CompositionDocument& document, const ObjectList& objects, CompositionTime t) {
  auto container = document.compositionObjectContainer();
  if (!container) return;
  UndoGrouping group(document.undoManager());
  for (const auto& o : objects)
    if (o) o->setObjectsContainer(container);
  for (const auto& o : objects) {
    if (!o) continue;
    const double length = o->endTime() - o->startTime();
    o->setStartTimeEndTime(t, t + length);
    container->addObjectAndAssignFreeTrackID(o, true);
  }
}

}  // namespace tvx
