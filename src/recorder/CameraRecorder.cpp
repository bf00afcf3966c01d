#include "recorder/CameraRecorder.h"

#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/movie/MovieWriter.h"
#include "recorder/RecordedMovie.h"

namespace tvx::recorder {

TVX_DEFINE_CLASS(CameraRecorder) {}

CameraRecorder::~CameraRecorder() { stopCapture(); }

void CameraRecorder::init() {
  PixelBufferRecorder::init();
  cameraAlpha_ = 1.0f;
  flipHorizontally_ = flipVertically_ = false;
  cameraPosition_ = QPointF();
}

void CameraRecorder::setCameraSize(const QSizeF& size) {
  cameraSize_ = QSizeF(std::trunc(float(size.width())), std::trunc(float(size.height())));
}

int CameraRecorder::trackLayer() const { return kCameraTrackLayer; }

bool CameraRecorder::openCameraWithUniqueID(const QString& uniqueID) {
  const std::optional<CameraDevice> device = cameraDeviceWithUniqueID(uniqueID);
  if (!device) {
    logLine(QStringLiteral("camera \"%1\" is not one of the cameras of this system; not opened").arg(uniqueID));
    return false;
  }
  return openCamera(*device);
}

bool CameraRecorder::openCamera(const CameraDevice& device) {
  session_.setSink(this);
  return session_.open(device);
}

bool CameraRecorder::startCapture() { return session_.startRunning(); }

void CameraRecorder::stopCapture() {
  session_.stopRunning();
  held_ = {};  // the delivery thread has ended: its buffer goes back to the pool
}

void CameraRecorder::setCameraName(const QString& name) {
  if (track_) track_->setName(name);
}

void CameraRecorder::prepareForRecordWithMovie(MovieWriter& movie) {
  // Without a camera there is nothing to record: no track (its failure is already logged).
  if (!session_.isOpen()) return;
  // The track and the frames have the camera's size, whatever area the screen records.
  setOriginalSize(cameraSize_);
  PixelBufferRecorder::prepareForRecordWithMovie(movie);
  // Placed now, not only when finished: a movie rebuilt after a crash shows the camera where it
  // was recorded.
  if (track_)
    applyCameraTrackSettings(*track_, cameraAlpha_,
                             cameraTrackMatrix(cameraPosition_, cameraSize_, flipHorizontally_, flipVertically_));
}

void CameraRecorder::adjustEncoderSettings(VideoEncoderSettings& settings) const {
  // Every frame the encoder holds back is one no checkpoint has: with the encoder's own
  // look-ahead and B-frames a recorder that dies leaves a camera track most of a second shorter
  // than the others. Without them the track is on the disk up to the frame before the last, as
  // the screen's is; at the camera's small size and near-lossless quality that costs a little
  // more size and no visible quality.
  settings.maxFrameDelay = 0;
}

bool CameraRecorder::recordingFramesNow() const {
  return writeToMovie() || (coordinator_ && coordinator_->recordingHasStarted());
}

FrameBufferRef CameraRecorder::bufferForCameraFrame() {
  notifyAboutDataOnce();
  if (!isRunning() || paused()) return nullptr;
  std::shared_ptr<FrameBufferPool> pool = pool_;
  FrameBufferRef buffer = pool ? pool->take() : nullptr;
  // Before the start a frame that finds no buffer is no frame of the recording.
  if (!buffer && recordingFramesNow()) {  // every buffer is on its way to the encoder: this frame is lost
    noteFramesRequested();
    noteFrameLost(Loss::NoRoom);
  }
  return buffer;
}

void CameraRecorder::cameraFrameDelivered(const FrameBufferRef& buffer) {
  const double arrived = Clock::current().now();
  if (!recordingFramesNow()) {
    held_ = {buffer, arrived};  // the one held before goes back to the pool
    return;
  }
  if (HeldFrame first = std::exchange(held_, {}); first.buffer) {
    // The camera's picture when the recording began: shown from the origin on, or from when it
    // came should it have come after.
    const double origin = coordinator_ ? coordinator_->recordStartTime() : first.arrived;
    queuePixelBufferEncoding(first.buffer, uint32_t(std::max(0.0, (first.arrived - origin) * 600.0)));
  }
  // Stamped now: the frame is shown from the moment it arrived. After a racing stop the
  // queueing refuses it and the buffer goes back to the pool.
  queuePixelBufferEncoding(buffer);
}

void CameraRecorder::finalizeRecord() {
  if (!track_) return;
  if (framesEncoded() == 0 || track_->sampleCount() == 0) {
    // A failed stream has logged its call already.
    if (!session_.streamFailed()) logLine(QStringLiteral("the camera gave no frames; the movie has no camera track"));
    if (movie_) movie_->removeTrack(track_);
    track_ = nullptr;
    PixelBufferRecorder::finalizeRecord();
    return;
  }
  applyCameraTrackSettings(*track_, cameraAlpha_,
                           cameraTrackMatrix(cameraPosition_, cameraSize_, flipHorizontally_, flipVertically_));
  PixelBufferRecorder::finalizeRecord();
}

}  // namespace tvx::recorder
