#pragma once
// Encoders and decoders behind the small interface the recorder, the export and the clips use:
// our own Animation encoder (AnimationEncoder.h), everything else through libavcodec.
//
// Video encoders take frame buffers (FrameBuffer.h) with display time stamps in the track's
// time scale and give encoded samples ready for MovieTrackWriter::appendSample: each with its
// decode duration (the distance to the next sample; the last one lasts until the time given to
// complete()), its display offset, and its sync and "nothing depends on it" flags.
// Codecs: 'rle ' (Animation, 32-bit ARGB with alpha or 24-bit RGB; delta frames code only what
// changed), 'avc1' (H.264 through libx264, with its avcC) and 'mp4v' (MPEG-4 Part 2 through
// libavcodec's mpeg4, with its esds). Sound: 'mp4a' (AAC), 'alac', and linear PCM ('lpcm', 'sowt', 'twos').
// Decoders: whatever libavcodec decodes.

#include <QByteArray>
#include <QSize>
#include <QString>
#include <memory>
#include <vector>

#include "platform/movie/CodecConfig.h"
#include "platform/movie/FrameBuffer.h"
#include "platform/movie/MovieTypes.h"

namespace tvx {

class MovieTrack;
class MovieTrackWriter;
class Yuv420Picture;

struct EncodedSample {
  QByteArray data;
  int64_t decodeTime = 0;   // the encoder's own decode time stamp
  int64_t displayTime = 0;  // the display time stamp of the frame
  int64_t duration = 0;     // decode duration of each sample
  uint32_t count = 1;       // uncompressed sound: this many equal samples (frames) in `data`
  bool sync = true;
  bool droppable = false;
  int64_t displayOffset() const { return displayTime - decodeTime; }
};

// Appends encoded samples to a track with one sample description.
bool appendEncodedSamples(MovieTrackWriter* track, const std::vector<EncodedSample>& samples, uint32_t description);

// ---- video ---------------------------------------------------------------------------------------

struct VideoEncoderSettings {
  FourCC codec = fourCC("avc1");  // 'avc1', 'mp4v' or 'rle '
  int width = 0, height = 0;
  uint32_t timeScale = 600;
  int keyFrameInterval = 0;  // frames between key frames at most; 0: 30 for 'rle ', 250 for H.264
  bool allowFrameReordering = true;  // B-frames (H.264)
  // Frames the encoder may hold back before it gives out a sample for the first of them
  // (H.264's look-ahead and B-frames); -1: the encoder's own choice. With 0 every encode() gives
  // out the frame before it, which is what a movie stopped by a crash can keep.
  int maxFrameDelay = -1;
  // 0 lowest, 0.5 normal, 0.75 high, 1 highest (H.264 constant quality, crf 40 down to 6; MPEG-4
  // quantiser 21 down to 1); the default, high, keeps smooth pictures above 40 dB PSNR. 'rle '
  // is lossless.
  double quality = 0.75;
  int64_t bitRate = 0;                // bits per second; 0: by quality
  int64_t rateBufferBits = 0;         // with a bit rate: the rate control's buffer (0: the encoder's own)
  bool lossless = false;              // H.264 lossless (quantiser 0); MPEG-4 at its finest quantiser
  double expectedFrameRate = 30;
  int threads = 0;  // 0: libavcodec chooses ('rle ': one); the bands of 'rle ' frames are coded on that many
  QString preset;   // libx264 preset; "medium" when empty
  bool alpha = true;  // 'rle ': 32-bit ARGB (else 24-bit RGB)
};

class VideoEncoder {
 public:
  static std::unique_ptr<VideoEncoder> create(const VideoEncoderSettings& settings, QString* error = nullptr);
  ~VideoEncoder();
  const VideoEncoderSettings& settings() const;
  // The 'stsd' entry for the track (with the avcC of H.264).
  QByteArray sampleDescription() const;

  // Encodes a frame shown from `displayTime` on (strictly increasing). A buffer larger than the
  // settings' size is cut to it from its top-left corner. Finished samples go to `out`.
  // [firstChangedRow, endChangedRow): the rows (from the top) that may differ from the frame
  // encoded before; the others are the same. Only Animation delta frames make use of it.
  bool encode(const FrameBuffer& frame, int64_t displayTime, bool forceKeyFrame, std::vector<EncodedSample>* out,
              int firstChangedRow = 0, int endChangedRow = INT32_MAX);
  // H.264 and MPEG-4 take 4:2:0 pictures: encode() converts each frame into one, or the caller
  // converts it (convertPicture, with the encoder's colour matrix) and hands it over
  // (encodePicture), so that converting the next frame and encoding this one can run on two
  // threads at once. The encoder has taken what it needs of a picture when encodePicture
  // returns; converting into it again gives it new memory if the codec still holds the old.
  bool takesPictures() const;
  std::shared_ptr<Yuv420Picture> makePicture() const;
  bool convertPicture(const FrameBuffer& frame, Yuv420Picture& picture) const;
  bool encodePicture(Yuv420Picture& picture, int64_t displayTime, bool forceKeyFrame, std::vector<EncodedSample>* out);
  // Animation: the frame encoded before once more, shown from `displayTime` on, without its
  // picture (the encoder keeps what it needs). False for the other codecs, which take the
  // picture again through encode().
  bool repeatsWithoutPicture() const;
  // Animation: whether the rows [firstChangedRow, endChangedRow) of `frame` are those of the
  // frame encoded before (encode() would give a "nothing changed" sample). False for the other
  // codecs and before the first frame.
  bool isUnchanged(const FrameBuffer& frame, int firstChangedRow, int endChangedRow) const;
  bool encodeRepeat(int64_t displayTime, std::vector<EncodedSample>* out);
  // Ends the stream: everything pending goes to `out`, the last frame lasting until
  // `nextDisplayTime`. No frame can be encoded afterwards.
  bool complete(int64_t nextDisplayTime, std::vector<EncodedSample>* out);
  // The last sample encode() made, held back until the next gives its duration (none before
  // the first, and after complete()).
  const EncodedSample* heldSample() const;
  // Where every sample is decoded when it is shown (Animation), the held sample's duration is
  // known as soon as the next frame's display time is: it goes to `out` before that frame is
  // encoded, so it can be written while the encoder works and is not kept beside the next.
  // Answers false (nothing handed out) for the other codecs, a time not after the last frame's,
  // and after complete().
  bool releaseHeldBefore(int64_t nextDisplayTime, std::vector<EncodedSample>* out);
  // The wall-clock seconds the last encode() took (0 before the first).
  double lastEncodeSeconds() const;

 private:
  struct Impl;
  VideoEncoder();
  std::unique_ptr<Impl> d;
};

class VideoDecoder {
 public:
  static std::unique_ptr<VideoDecoder> create(const CodecConfig& config, int threads = 1, QString* error = nullptr);
  // libavcodec's decoder even where ours decodes (Animation): the independent reader of tests.
  static std::unique_ptr<VideoDecoder> createWithLibavcodec(const CodecConfig& config, int threads = 1,
                                                            QString* error = nullptr);
  ~VideoDecoder();

  // Feeds one sample; its display time comes back with the frame it makes. False when the
  // sample was not taken: either the frame queue is full (isFull(): take frames out, then feed
  // it again) or it cannot be decoded (counted in errorCount(), the reason in lastError()).
  bool send(const QByteArray& sample, int64_t displayTime, int64_t decodeTime);
  // The same without a copy: the sample's bytes are written into sampleSpace(size) (nullptr when
  // there is no room, the reason in lastError(); valid until the next call), then sendSample()
  // feeds them, as often as the frame queue asks for.
  char* sampleSpace(uint32_t size);
  bool sendSample(int64_t displayTime, int64_t decodeTime);
  bool isFull() const;
  // No more samples: the frames held back come out.
  bool sendEnd();
  // The next frame in display order, if one is ready; it becomes the current frame. False when
  // none is ready yet, at the end, or when the decoder failed on a frame (counted as above);
  // the current frame stays what it was.
  bool receive(int64_t* displayTime);
  // Decoding failures so far, and the reason of the last failure (also of convert()).
  uint64_t errorCount() const;
  QString lastError() const;
  // Converts the current frame into `out`, scaled when the sizes differ; `opaque` sets every
  // pixel's alpha to 255 (a picture whose alpha is not part of it).
  bool convert(FrameBuffer* out, bool opaque = false) const;
  // Lets the current frame go. A decoder that draws each frame over the one before (Animation)
  // copies the whole picture first while someone else holds it.
  void releaseFrame();
  // Animation at 24 and 32 bits is decoded by our own decoder into frame buffers of its own:
  // sharedFrame() is the current frame itself, without a copy (nullptr for other codecs). The
  // decoder never writes into a frame while someone else holds it. With opaque frames, 32-bit
  // pixels get alpha 255 as they are decoded (set before decoding: a change starts over at the
  // next sync sample).
  FrameBufferRef sharedFrame() const;
  void setOpaqueFrames(bool opaque);
  QSize frameSize() const;
  // Forgets everything fed so far (before decoding from another sync sample).
  void flush();

 private:
  struct Impl;
  VideoDecoder();
  std::unique_ptr<Impl> d;
};

// Random and sequential access to the frames of a video track: decodes from the sync sample
// before a frame and skips samples nothing depends on that are not shown themselves.
class VideoFrameReader {
 public:
  static std::unique_ptr<VideoFrameReader> create(const MovieTrack& track, int threads = 1, QString* error = nullptr);
  ~VideoFrameReader();

  // The frame shown at a media display time, into `out` (scaled to its size).
  bool frameAtMediaTime(int64_t mediaTime, FrameBuffer* out, int64_t* shownAt = nullptr, QString* error = nullptr);
  // The same at a track time (movie units); false inside an empty edit.
  bool frameAtTrackTime(int64_t trackTime, FrameBuffer* out, int64_t* shownAt = nullptr, QString* error = nullptr);
  QSize frameSize() const;
  uint64_t samplesDecoded() const;  // samples fed to the decoder so far
  // Frames come out with alpha 255 (the track's alpha is not part of its picture).
  void setOpaque(bool opaque);
  // The frame shown at a media display time at the track's size, without a copy where the
  // decoder keeps its own pictures (Animation), else converted into a buffer of the reader's.
  // The frame is never written while it is held: the next one goes into another buffer.
  FrameBufferRef sharedFrameAtMediaTime(int64_t mediaTime, int64_t* shownAt = nullptr, QString* error = nullptr);

 private:
  struct Impl;
  VideoFrameReader();
  std::unique_ptr<Impl> d;
};

// ---- sound ---------------------------------------------------------------------------------------

struct AudioEncoderSettings {
  FourCC codec = fourCC("mp4a");  // 'mp4a' (AAC), 'alac', 'lpcm', 'sowt', 'twos'
  int sampleRate = 44100;
  int channels = 2;
  int64_t bitRate = 128000;  // AAC
  int bitsPerChannel = 16;   // PCM and ALAC: 16 or 24 (and 32 for 'lpcm')
  bool floatSamples = false;  // 'lpcm': 32-bit float
};

class AudioEncoder {
 public:
  static std::unique_ptr<AudioEncoder> create(const AudioEncoderSettings& settings, QString* error = nullptr);
  ~AudioEncoder();
  const AudioEncoderSettings& settings() const;
  QByteArray sampleDescription() const;  // with the magic cookie of AAC and ALAC
  uint32_t timeScale() const;            // the sample rate
  // Frames of encoder delay at the start of the media; the track's edit starts after them.
  int64_t primingFrames() const;

  // Encodes interleaved 32-bit float frames (-1..1).
  bool encode(const float* interleaved, int frames, std::vector<EncodedSample>* out);
  bool complete(std::vector<EncodedSample>* out);

 private:
  struct Impl;
  AudioEncoder();
  std::unique_ptr<Impl> d;
};

class AudioDecoder {
 public:
  static std::unique_ptr<AudioDecoder> create(const CodecConfig& config, QString* error = nullptr);
  ~AudioDecoder();
  int sampleRate() const;
  int channels() const;
  // Decodes one packet (or a run of uncompressed frames), appending interleaved float frames.
  bool decode(const QByteArray& packet, std::vector<float>* interleaved);
  bool drain(std::vector<float>* interleaved);
  void flush();

 private:
  struct Impl;
  AudioDecoder();
  std::unique_ptr<Impl> d;
};

}  // namespace tvx
