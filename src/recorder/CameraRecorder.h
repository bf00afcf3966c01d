#pragma once
// Records the camera picture as its own H.264 track in front of the screen and the mouse layer.
// The picture is not composited into the screen: placement, mirroring and opacity are the
// track's matrix and graphics mode, set when the track is finalised, so a player or the editor
// shows the camera as a picture in the picture.
//
// The recorder owns the camera's capture session (the coordinator opens the camera through it
// and starts and stops it). Each frame the session delivers is scaled straight into a buffer of
// the recorder's pool (the camera size, 32-bit ARGB) on the session's delivery thread and
// queued for encoding; frames while paused, after the stop or without a pool buffer are
// skipped. Before the real start only the latest frame is kept: it is the camera's picture at
// the start, the track's first frame. Frames that come once the time origin is set are written
// at their own times, also before the coordinator's hand-over allows writing, so the track
// begins at the movie's start however late that hand-over runs. At most 25 frames a second
// arrive; the frame-rate rule does not run for the camera. A camera that cannot be opened, or that never gave a written frame,
// leaves no track in the movie.

#include <QPointF>
#include <QSizeF>
#include <memory>

#include "platform/camera/CameraCapture.h"
#include "recorder/PixelBufferRecorder.h"

namespace tvx::recorder {

class CameraRecorder : public PixelBufferRecorder, public CameraFrameSink {
  TVX_OBJECT(CameraRecorder, PixelBufferRecorder)
 public:
  CameraRecorder() = default;
  ~CameraRecorder() override;
  // Opacity 1, no mirroring, position (0, 0).
  void init() override;

  // The size of the camera's track and frames (truncated to whole pixels).
  void setCameraSize(const QSizeF& size);
  QSizeF cameraSize() const { return cameraSize_; }
  void setCameraAlpha(float alpha) { cameraAlpha_ = alpha; }
  void setFlipHorizontally(bool on) { flipHorizontally_ = on; }
  void setFlipVertically(bool on) { flipVertically_ = on; }
  void setCameraPosition(const QPointF& position) { cameraPosition_ = position; }

  // Opens the camera with this identifier, which must be one the camera layer lists; anything
  // else is a logged failure. Answers whether the camera is open.
  bool openCameraWithUniqueID(const QString& uniqueID);
  bool openCamera(const CameraDevice& device);
  bool isCameraOpen() const { return session_.isOpen(); }
  // The open camera's display name, for the track.
  QString cameraDisplayName() const { return session_.device().localizedDisplayName; }
  // The session runs from the end of the preparation to the stop (the coordinator's calls).
  bool startCapture();
  void stopCapture();
  const CameraCaptureSession& session() const { return session_; }

  // Names the track (after preparation).
  void setCameraName(const QString& name);

  // ---- hooks
  FourCC codecType() const override { return fourCC("avc1"); }
  int trackLayer() const override;
  bool needsOwnBufferPool() const override { return true; }
  bool isAVideoRecorder() const override { return true; }
  QSizeF recordingSize() const override { return cameraSize_; }
  // The frame grid of the camera's own rate: up to 25 frames a second arrive, whatever the
  // recording's rate.
  int frameSlotRate() const override { return 25; }
  // The camera delivers all the time, so its frames fill the grid from the start by themselves;
  // an H.264 repeat would cost a frame's encoding.
  int leadInSlots() const override { return 0; }
  // Encoded with no frame delay (see the .cpp).
  void adjustEncoderSettings(VideoEncoderSettings& settings) const override;

  // ---- the recorder protocol
  // The track and the pool at the camera size; nothing without an open camera.
  void prepareForRecordWithMovie(MovieWriter& movie) override;
  // Matrix and blend mode; a track without frames leaves the movie.
  void finalizeRecord() override;

  // ---- frames (the session's delivery thread)
  FrameBufferRef bufferForCameraFrame() override;
  void cameraFrameDelivered(const FrameBufferRef& buffer) override;

 private:
  // The frame kept before the real start, and when it came (Clock seconds). Only the delivery
  // thread touches it while the session runs.
  struct HeldFrame {
    FrameBufferRef buffer;
    double arrived = 0;
  };
  // Whether a frame that came now is one of the recording's: the coordinator allows writing,
  // or has set the time origin (its hand-over to this recorder follows).
  bool recordingFramesNow() const;

  CameraCaptureSession session_;
  HeldFrame held_;
  QSizeF cameraSize_;
  float cameraAlpha_ = 1.0f;
  bool flipHorizontally_ = false, flipVertically_ = false;
  QPointF cameraPosition_;
};

}  // namespace tvx::recorder
