// The movie clip: binding to a track, coding and copying, the grabber thread and drawing.
// Frame extraction lives in CompositionMovieTrackObjectFrameExtract.cpp, thumbnails in
// CompositionMovieTrackObjectThumbnails.cpp.

#include "clips/CompositionMovieTrackObject.h"

#include <fcntl.h>
#include <unistd.h>

#include <QBuffer>
#include <algorithm>
#include <cmath>
#include <thread>

#include "clips/MouseVisualization.h"
#include "composition/CompositionObjectsContainer.h"
#include "composition/CompositionRectangularState.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Color.h"
#include "platform/movie/MovieFile.h"

namespace tvx {

const QString kThumbnailsPartiallyGeneratedNotification = QStringLiteral("TavoluxThumbnailsPartiallyGeneratedNotificationName");

namespace {
const QString kMouseVisualizationKey = QStringLiteral("key_mouseVisualization");
const QString kThumbnailsGeneratedKey = QStringLiteral("key_previewThumbnailsGenerated");
const QString kThumbnailsKey = QStringLiteral("key_previewThumbnails");
// Archived thumbnails larger than this are not ours.
constexpr int kMaximumThumbnailWidth = 72 * 64;
// The limits come to 4608 by 1152 pixels; a picture of exactly that size is still accepted.
constexpr int kMaximumThumbnailHeight = 72 * 16;
}  // namespace

using C = CompositionMovieTrackObject;
TVX_DEFINE_CLASS(CompositionMovieTrackObject) {
  b.computed("previewThumbnailsGenerated", [](const C& o) { return QVariant(o.previewThumbnailsGenerated()); })
      .computed(
          "mouseVisualization", [](const C& o) { return toVariant(o.mouseVisualization()); },
          [](C& o, const QVariant& v) { o.setMouseVisualization(objectFromVariant<MouseVisualization>(v)); });
}

CompositionMovieTrackObject::CompositionMovieTrackObject() { setUpRecords(); }

// Both registrations refer to this clip by plain pointer, so they have to go before the memory
// does.
CompositionMovieTrackObject::~CompositionMovieTrackObject() {
  removeStyleObservers();
  NotificationCenter::defaultCenter().removeObserver(this);
}

// Replaces both records and with them whatever they had decoded. No grabber thread may be running,
// since it uses the record that is freed here. The index 0xffffffff stands for no frame.
void CompositionMovieTrackObject::setUpRecords() {
  normalFrameExtract_ = std::make_unique<MovieFrameExtract>();
  thumbFrameExtract_ = std::make_unique<MovieFrameExtract>();
  curFrIndex_ = 0xffffffffu;
}

void CompositionMovieTrackObject::observeThumbnailNotification() {
  // Keeps the clip to one registration, however often this is called.
  if (observingThumbnails_) return;
  observingThumbnails_ = true;
  NotificationCenter::defaultCenter().addObserver(this, kThumbnailsPartiallyGeneratedNotification, nullptr,
                                                  [this](const Notification& n) { otherObjectThumbnailsGenerated(n); });
}

void CompositionMovieTrackObject::initWithCompositionObjectsContainer(const Ref<CompositionObjectsContainer>& container) {
  CompositionTrackObject::initWithCompositionObjectsContainer(container);
  setUpRecords();
  setMovieStartTimeMovieEndTime(0, movieEndTime());
  setPropertyNames({QStringLiteral("TranslationPropertiesView.nib"), QStringLiteral("ObjectScaling.nib"),
                    QStringLiteral("ObjectFramePropertiesView.nib"), QStringLiteral("ObjectFrameDrawingPropertiesView.nib"),
                    QStringLiteral("ObjectCornerRadiusPropertyView.nib"),
                    QStringLiteral("ObjectFrameShadowPropertiesView.nib")});
  previewThumbnailsGenerated_ = false;
  mouseEventsToVisualize_.clear();
  events_.mouseCursorImages.clear();
  setVisualizesMouseCursorForTime(true, CompositionTime(0));
  setVisualizesMouseEventsForTime(true, CompositionTime(0));
  observeThumbnailNotification();
}

// ---- the track -------------------------------------------------------------------------------------------------

void CompositionMovieTrackObject::setTrackIndex(unsigned index) {
  // The base binds the track first; everything below reads the new one through track().
  CompositionTrackObject::setTrackIndex(index);
  // A new track: what the records decoded belongs to the old one.
  for (MovieFrameExtract* r : {normalFrameExtract_.get(), thumbFrameExtract_.get()}) {
    // A request that holds this lock finishes before its record is emptied.
    std::lock_guard<std::mutex> request(r->requestLock_);
    r->reset();
  }
  curFrIndex_ = 0xffffffffu;
  const MovieTrack* t = track();
  size_ = t ? Size(float(t->dimensions().width()), float(t->dimensions().height())) : Size();
  pixelSize_ = QSize(int(std::lround(size_.width)), int(std::lround(size_.height)));
  // The cap keeps 0xffffffff free, so no sample number can equal the no-frame mark in curFrIndex_.
  numberOfSamplesInMedia_ = t ? uint32_t(std::min<uint64_t>(t->sampleCount(), 0xfffffffeu)) : 0;
  const Matrix m = t ? t->matrix() : Matrix();
  // The signs of a and d tell of mirroring only when b and c are 0. A half turn has a = d = -1 and
  // so counts as mirrored both ways.
  const bool axisAligned = m.b == 0 && m.c == 0;
  mirrorH_ = axisAligned && m.a < 0;
  mirrorV_ = axisAligned && m.d < 0;
  // Samples are numbered from 1, and the first one's description gives the depth for the whole
  // track.
  const SampleDescription* desc = t && t->sampleCount() > 0 ? t->sampleDescription(t->descriptionIndex(1)) : nullptr;
  bitDepth_ = desc ? uint32_t(std::max(desc->depth, 0)) : 0;
  mediaDisplayStart_ = 0;
  mediaDisplayEnd_ = 0;
  displayOrder_.clear();
  displayRank_.clear();
  // Builds the two tables between display order and sample numbers. If samples 1, 2, 3 are shown
  // at times 0, 200, 100, displayOrder_ becomes 1, 3, 2 (position to sample) and displayRank_
  // becomes 0, 2, 1 (sample minus 1 to position).
  if (t && numberOfSamplesInMedia_ > 0) {
    std::vector<std::pair<int64_t, uint32_t>> shown;
    shown.reserve(numberOfSamplesInMedia_);
    int64_t end = INT64_MIN;
    SampleInfo info;
    for (uint32_t s = 1; s <= numberOfSamplesInMedia_; ++s) {
      // An unreadable sample gets default values instead of being skipped, so the tables keep one
      // entry per sample and the index by sample number stays in range.
      if (!t->sampleInfo(s, &info)) info = SampleInfo();
      shown.emplace_back(info.displayTime(), s);
      // The sample shown last need not be the last one stored, so the end is the maximum over the
      // samples. A duration of 0 counts as one unit, which puts the end after the start.
      end = std::max(end, info.displayTime() + std::max<int64_t>(info.duration, 1));
    }
    // The pairs compare by time and then by sample number, so samples with equal times stay in
    // stored order.
    std::stable_sort(shown.begin(), shown.end());
    displayOrder_.resize(shown.size());
    displayRank_.resize(shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
      displayOrder_[i] = shown[i].second;
      displayRank_[shown[i].second - 1] = uint32_t(i);
    }
    mediaDisplayStart_ = shown.front().first;
    mediaDisplayEnd_ = end;
  }
  // Only an empty rectangle is filled from the track; a clip that already has a place keeps it
  // when it is bound again.
  if (rectForTime(compositionTimeFor(currentMovieTime())).isEmpty()) setNoneAnimationStateFromTrackMatrix();
  bindRecordedEvents();
}

void CompositionMovieTrackObject::setNoneAnimationStateFromTrackMatrix() {
  auto container = objectsContainer();
  auto state = std::dynamic_pointer_cast<CompositionRectangularState>(noneAnimationState());
  // When something needed is absent or has no size, the state's rectangle stays as it was.
  if (!container || !state || !movie()) return;
  const QSizeF movieSize = movie()->movieSize();
  const QSizeF canvas = container->canvasSize();
  if (canvas.width() <= 0 || canvas.height() <= 0 || movieSize.isEmpty() || size_.width <= 0 || size_.height <= 0) return;
  // The larger ratio makes the whole movie fit the canvas. A 1920 by 1080 movie on a 960 by 960
  // canvas gives max(1.125, 2) = 2 and so takes up 960 by 540. A movie smaller than the canvas
  // gives a factor below 1 and is enlarged.
  const double f = std::max(movieSize.height() / canvas.height(), movieSize.width() / canvas.width());
  if (!(f > 0)) return;
  // The track's box in the movie (its matrix, then the movie's), from the movie box's top-left
  // corner, y downwards; turned to the canvas's y upwards. A matrix that turns the picture keeps
  // the clip at the origin in its own proportions.
  const MovieTrack* t = track();
  const QTransform placing = t ? t->matrix().toTransform() * movie()->movie()->matrix().toTransform() : QTransform();
  const QRectF box = movie()->movie()->naturalBox();
  const QRectF placed = placing.mapRect(QRectF(0, 0, size_.width, size_.height));
  if (placing.isRotating() || placed.isEmpty() || box.isEmpty()) {
    state->setRect(Rect(0, 0, float(size_.width / f), float(size_.height / f)));
    return;
  }
  // With f = 2 and a movie box of 1920 by 1080 at the origin, a 640 by 360 picture placed at (100,
  // 50) has its bottom at 410. It gets x = 50, y = (1080 - 410) / 2 = 335 and a size of 320 by
  // 180.
  state->setRect(Rect(float((placed.x() - box.x()) / f), float((box.bottom() - placed.bottom()) / f),
                      float(placed.width() / f), float(placed.height() / f)));
}

// ---- grabber -------------------------------------------------------------------------------------------------

namespace {
// Shared by all movie clips; startThread is what changes it.
std::atomic<int> gRunningThreads{0};
}

int CompositionMovieTrackObject::runningThreads() { return gRunningThreads.load(); }

// Runs one member function on a detached thread that holds a strong reference, so the clip
// outlives the work. The count goes up before the thread exists, so runningThreads() also covers a
// thread that has not begun.
void CompositionMovieTrackObject::startThread(void (CompositionMovieTrackObject::*work)()) {
  auto self = selfAs<CompositionMovieTrackObject>();
  ++gRunningThreads;
  std::thread([self, work]() mutable {
    ((*self).*work)();
    // Released on the main thread: the clip's last owner may be this thread.
    performOnMainThread([clip = std::move(self)]() mutable { clip.reset(); }, false);
    // Comes after the reference is handed over, so once the count is 0 no worker still owns a
    // clip.
    --gRunningThreads;
  }).detach();
}

void CompositionMovieTrackObject::launchGrabberThreadWhenPossible() {
  bool idle = false;
  // One grabber per clip: a call made while one runs is dropped, and its time is not noted.
  if (!grabberStarted_.compare_exchange_strong(idle, true)) return;
  // Stored before the thread starts, because the thread takes its time from here.
  oldTime_ = currentMovieTime().seconds();
  startThread(&CompositionMovieTrackObject::grabberThread);
}

// Fetches a single frame for the time in oldTime_ and ends; the next frame needs a new launch.
void CompositionMovieTrackObject::grabberThread() {
  const double c = oldTime_.load();
  // Reads ahead again only outside the window of the last load. After a load at 10 s, times from
  // 10 to 12 s need nothing, while 12.1 s or 9 s load anew. Each load covers 3 s, so the next one
  // is due before the data runs out.
  if (c > nextMediaLoadTime_ || c < lastMediaLoadTime_) {
    loadMediaAround(c);
    lastMediaLoadTime_ = c;
    nextMediaLoadTime_ = c + 2.0;
  }
  // The exchange lets a clip report a failed frame at most once. The grabber waits for the report
  // to return before it goes idle.
  if (!getFrameAtTime(c) && !codecWarningShown_.exchange(true)) {
    if (auto report = trackClipServices().reportCodecError) performOnMainThread(report, true);
  }
  // The flag is set by prepareForPlayBackAtTime and cleared by donePlayBackAtTime and invalidate.
  // When it is off and the record asks for the check, the clip is invalidated on the main thread.
  if (!normalFrameExtract_->lastSampleValid && normalFrameExtract_->validateFrameValidity) {
    auto self = selfAs<CompositionMovieTrackObject>();
    performOnMainThread([self] { self->invalidate(); }, false);
  }
  // Clearing the flag under the mutex keeps a waiter from testing it, missing the notification and
  // then sleeping on.
  std::lock_guard<std::mutex> lock(grabberMutex_);
  grabberStarted_ = false;
  grabberIdle_.notify_all();
}

// Returns at once when no grabber is running.
void CompositionMovieTrackObject::waitUntilGrabberIdle() {
  std::unique_lock<std::mutex> lock(grabberMutex_);
  grabberIdle_.wait(lock, [this] { return !grabberStarted_.load(); });
}

// Asks the system to read ahead the bytes of the 3 s of samples from the clip time on.
void CompositionMovieTrackObject::loadMediaAround(double clipTime) {
  const MovieTrack* t = track();
  MovieFile* file = qtMovie();
  if (!t || !file || t->sampleCount() == 0) return;
  const double scale = double(t->movieTimeScale());
  // Clip time plus the track offset, in the movie's time scale: at scale 600, offset 1 s and clip
  // time 2 s, the range runs from 1800 to 3600 before it is mapped to media time.
  const int64_t from = t->mediaTimeForTrackTime(int64_t(int32_t(scale * (trackOffset() + clipTime))));
  const int64_t to = t->mediaTimeForTrackTime(int64_t(int32_t(scale * (trackOffset() + clipTime + 3.0))));
  const uint64_t first = t->sampleAtDecodeTime(std::max<int64_t>(from, 0));
  // A negative end time extends the range to the last sample.
  const uint64_t last = to < 0 ? t->sampleCount() : t->sampleAtDecodeTime(to);
  uint64_t lo = UINT64_MAX, hi = 0;
  SampleInfo info;
  // Sample numbers start at 1, so a 0 from the lookup ends the loop before it reads anything.
  for (uint64_t s = first; s <= last && s != 0; ++s) {
    if (!t->sampleInfo(s, &info)) break;
    // The samples are merged into one byte range, which also takes in whatever lies between them
    // in the file.
    lo = std::min(lo, info.fileOffset);
    hi = std::max(hi, info.fileOffset + info.size);
  }
  // Also covers the case where no sample was read, since lo is then still at its maximum and hi at
  // 0.
  if (hi <= lo) return;
  const int fd = ::open(file->path().toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // Only a hint, so a failure is logged and nothing more. The call returns its error code directly
  // instead of setting errno. The descriptor can be closed right away because the data goes to the
  // system's page cache.
  const int rc = ::posix_fadvise(fd, off_t(lo), off_t(hi - lo), POSIX_FADV_WILLNEED);
  if (rc != 0) logLine(QStringLiteral("posix_fadvise error %1").arg(rc));
  ::close(fd);
}

// ---- the object family ------------------------------------------------------------------------------------------

void CompositionMovieTrackObject::prepareForPlayBackAtTime(CompositionTime t) {
  normalFrameExtract_->lastSampleValid = true;
  CompositionTrackObject::prepareForPlayBackAtTime(t);
}

void CompositionMovieTrackObject::donePlayBackAtTime(CompositionTime t) {
  normalFrameExtract_->lastSampleValid = false;
  CompositionTrackObject::donePlayBackAtTime(t);
}

bool CompositionMovieTrackObject::invalidate() {
  if (normalFrameExtract_) normalFrameExtract_->lastSampleValid = false;
  return CompositionTrackObject::invalidate();
}

void CompositionMovieTrackObject::sequencerLightColor(Color* light, Color* dark) const {
  if (light) *light = Color::calibratedRGB(0.5f, 0.5f, 1.0f, 1.0f);
  if (dark) *dark = Color::calibratedRGB(0.3f, 0.3f, 0.8f, 1.0f);
}

// The flag changes under the mutex, so a thread that tests it under the same mutex and then waits
// on exportEnded_ cannot miss the wake-up.
void CompositionMovieTrackObject::setIsExporting(bool flag) {
  {
    std::lock_guard<std::mutex> lock(exportMutex_);
    isExporting_ = flag;
  }
  exportEnded_.notify_all();
}

// Nothing changes under the lock. Taking it lets a thread that is between its test and its wait
// reach the wait first, so the notification finds it.
void CompositionMovieTrackObject::extractionCancelled() {
  { std::lock_guard<std::mutex> lock(exportMutex_); }
  exportEnded_.notify_all();
}

namespace {
// Marks the observation of the click style (kept apart from the undo observation).
int gStyleContext = 0;
}  // namespace

// Adding and removing the observers both use this one list, which keeps the two matched.
const QStringList& CompositionMovieTrackObject::observedProperties() {
  static const QStringList keys{"duration",        "strength",  "size",           "filled",         "leftClickColor",
                                "rightClickColor", "clickFont", "showButtonName", "showClickCount", "showMouseWheel"};
  return keys;
}

void CompositionMovieTrackObject::setMouseVisualization(const Ref<MouseVisualization>& style) {
  if (!style) return;
  // Must come before the assignment, since it unregisters from the style that mouseVisualization_
  // points to at that moment.
  removeStyleObservers();
  mouseVisualization_ = style;
  if (auto container = objectsContainer()) container->projectMouseVisualizationForVisualization(style);
  addStyleObservers();
  invalidate();
}

void CompositionMovieTrackObject::addStyleObservers() {
  // The flag keeps registrations paired: a second add or a remove without an add does nothing.
  if (observingStyle_ || !mouseVisualization_) return;
  mouseVisualization_->addObserverForKeys(this, observedProperties(), ObservingNew, &gStyleContext);
  observingStyle_ = true;
}

void CompositionMovieTrackObject::removeStyleObservers() {
  if (!observingStyle_ || !mouseVisualization_) return;
  mouseVisualization_->removeObserverForKeys(this, observedProperties(), &gStyleContext);
  observingStyle_ = false;
}

void CompositionMovieTrackObject::observeValueForKeyPath(const QString& keyPath, Object* object,
                                                         const KeyValueChange& change, void* context) {
  // The address of gStyleContext is the mark, not its value; changes with another context belong
  // to the base class.
  if (context != &gStyleContext) {
    CompositionTrackObject::observeValueForKeyPath(keyPath, object, change, context);
    return;
  }
  // A style change redraws the clip; the style records its own undo.
  if (!change.isPrior) invalidate();
}

// ---- coding and copying -------------------------------------------------------------------------------------------

void CompositionMovieTrackObject::encodeWithCoder(KeyedArchiver& coder) const {
  CompositionTrackObject::encodeWithCoder(coder);
  coder.encodeObject(mouseVisualization_, kMouseVisualizationKey);
  coder.encodeBool(previewThumbnailsGenerated_, kThumbnailsGeneratedKey);
  // Without thumbnails the key is left out, and decoding then sees an empty list.
  if (previewThumbnails_) {
    QVariantList pictures;
    for (const QImage& thumb : *previewThumbnails_) {
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      thumb.save(&buffer, "PNG");
      pictures.append(png);
    }
    coder.encodeArray(pictures, kThumbnailsKey);
  }
}

bool CompositionMovieTrackObject::initWithCoder(KeyedUnarchiver& coder) {
  if (!CompositionTrackObject::initWithCoder(coder)) return false;
  setUpRecords();
  auto style = coder.decodeObjectOfClassForKey<MouseVisualization>(kMouseVisualizationKey);
  bool generated = coder.decodeBoolForKey(kThumbnailsGeneratedKey);
  const QVariantList pictures = coder.decodeArrayForKey(kThumbnailsKey);
  // Checked after the last read and before the decoded values are stored in the clip.
  if (coder.hasError()) return false;
  QList<QImage> thumbs;
  for (const QVariant& v : pictures) {
    QImage image;
    // An entry that is not a byte array leaves the image null and so counts as damaged.
    if (v.metaType().id() == QMetaType::QByteArray) image.loadFromData(v.toByteArray(), "PNG");
    if (image.isNull() || image.width() > kMaximumThumbnailWidth || image.height() > kMaximumThumbnailHeight) {
      // Damaged thumbnails are made again rather than shown.
      logLine(QStringLiteral("a movie clip's thumbnails are damaged; they are made again"));
      // One bad picture discards the whole list, including those already read, and clears the flag
      // so that the archive's claim of finished thumbnails is not kept.
      thumbs.clear();
      generated = false;
      break;
    }
    thumbs.append(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
  }
  if (!thumbs.isEmpty()) previewThumbnails_ = std::make_shared<const QList<QImage>>(std::move(thumbs));
  previewThumbnailsGenerated_ = generated;
  if (style) {
    // Assigned directly, so decoding neither calls the container nor invalidates the clip as
    // setMouseVisualization would.
    mouseVisualization_ = style;
    addStyleObservers();
  }
  return true;
}

Ref<CompositionBaseObject> CompositionMovieTrackObject::copy() const {
  // The base makes the new object; if that is not a movie clip, the copy fails with null.
  auto made = std::dynamic_pointer_cast<CompositionMovieTrackObject>(CompositionTrackObject::copy());
  if (!made) return nullptr;
  made->setRecordedEvents(events_);
  made->mouseEventsToVisualize_ = mouseEventsToVisualize_;
  made->setMovieStartTimeMovieEndTime(movieStartTime(), movieEndTime());
  // The copy refers to the same style object and observes it too, so a change of the style redraws
  // both clips.
  made->setMouseVisualization(mouseVisualization_);
  // The list is shared, not duplicated, which works because it is const.
  if (previewThumbnails_) made->setPreviewThumbnails(previewThumbnails_);
  // Gives the copy fresh records, so it starts without any decoded frame.
  made->setUpRecords();
  // Also with thumbnails: a source still extracting publishes further batches.
  made->observeThumbnailNotification();
  return made;
}

}  // namespace tvx
