#pragma once
// What a decoder needs to know about a stream: libavcodec's codec parameters, made from a
// QuickTime sample description or taken from libavformat for foreign files.

#include <QByteArray>
#include <QString>
#include <memory>

#include "platform/movie/SampleDescription.h"

struct AVCodecParameters;

namespace tvx {

class CodecConfig {
 public:
  CodecConfig();
  ~CodecConfig();
  CodecConfig(const CodecConfig&) = delete;
  CodecConfig& operator=(const CodecConfig&) = delete;

  // A copy of libavcodec's parameters (used by foreign files).
  static std::shared_ptr<CodecConfig> fromParameters(const AVCodecParameters* parameters);
  // The decoder configuration of a QuickTime/MP4 sample description; nullptr when libavcodec
  // has no decoder for its format.
  static std::shared_ptr<CodecConfig> fromDescription(const SampleDescription& description);

  const AVCodecParameters* parameters() const { return parameters_; }
  QString codecName() const;  // libavcodec's short name ("h264", "qtrle", "aac", ...)
  bool isVideo() const;
  bool isAudio() const;
  int width() const;
  int height() const;
  int sampleRate() const;
  int channels() const;

 private:
  AVCodecParameters* parameters_;
};

}  // namespace tvx
