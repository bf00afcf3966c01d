#pragma once
// Frame capture from one camera through libavdevice (V4L2, or lavfi for the synthetic camera).
//
// A read thread takes the camera's packets and decodes them; a delivery thread scales each
// frame with libswscale straight into a buffer the sink hands out (32-bit ARGB, the buffer's
// size and row pitch) and gives it back to the sink. Late frames are dropped: a frame that
// arrives while the previous one is still being delivered replaces it, and a frame less than
// kMinimumFrameInterval after the last one taken is dropped, so at most 25 frames a second
// reach the sink. The synthetic camera, which could make frames as fast as they are asked for,
// is paced at its own frame rate.
//
// Failures (opening, reading, decoding) are logged once, as "<call> error <number> (<text>)";
// the session then delivers nothing more.

#include <QSize>
#include <QString>
#include <atomic>
#include <memory>

#include "platform/camera/CameraDevices.h"
#include "platform/movie/FrameBuffer.h"

namespace tvx {

class CameraFrameSink {
 public:
  virtual ~CameraFrameSink() = default;
  // Delivery thread: the buffer to scale the next frame into, or none to skip the frame.
  virtual FrameBufferRef bufferForCameraFrame() = 0;
  // Delivery thread: the frame, scaled into that buffer.
  virtual void cameraFrameDelivered(const FrameBufferRef& buffer) = 0;
};

class CameraCaptureSession {
 public:
  static constexpr double kMinimumFrameInterval = 0.04;

  CameraCaptureSession();
  ~CameraCaptureSession();
  CameraCaptureSession(const CameraCaptureSession&) = delete;
  CameraCaptureSession& operator=(const CameraCaptureSession&) = delete;

  // Opens the camera and its decoder; false (logged) when it cannot be.
  bool open(const CameraDevice& device);
  bool isOpen() const;
  const CameraDevice& device() const;
  // The camera's own picture size.
  QSize sourceSize() const;
  void setSink(CameraFrameSink* sink);

  // Starts the two threads (an open session only); stops and joins them.
  bool startRunning();
  void stopRunning();
  bool isRunning() const;

  // Whether reading or decoding failed while running (logged then), and the counts so far:
  // frames taken for delivery, frames the sink took, frames dropped as late.
  bool streamFailed() const;
  quint64 framesReceived() const;
  quint64 framesDelivered() const;
  quint64 framesDropped() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace tvx
