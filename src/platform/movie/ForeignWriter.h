#pragma once
// Writes encoded samples into containers other than QuickTime through libavformat's muxers:
// MPEG-4 ("mp4") and Wave ("wav"). Streams are described by the same 'stsd' entries our
// encoders give (the decoder configuration is taken from them), samples are our encoded
// samples with their decode and display times in the stream's time scale.
//
// One thread at a time.

#include <QByteArray>
#include <QString>
#include <memory>

#include "platform/movie/Codecs.h"
#include "platform/movie/MovieTypes.h"

namespace tvx {

class ForeignMovieWriter {
 public:
  // `format` is libavformat's short name ("mp4", "wav"). The file is created when the header is
  // written, at the first sample or at close.
  static std::unique_ptr<ForeignMovieWriter> create(const QString& path, const QString& format,
                                                    QString* error = nullptr);
  ~ForeignMovieWriter();
  ForeignMovieWriter(const ForeignMovieWriter&) = delete;
  ForeignMovieWriter& operator=(const ForeignMovieWriter&) = delete;

  // Adds a stream for samples of a sample description (see SampleDescription.h); answers its
  // index, or -1 with the reason. `startOffset`: media units of encoder priming at the start
  // of a sound stream (the encoder's time stamps already start that far before 0).
  int addStream(TrackKind kind, const QByteArray& sampleDescription, uint32_t timeScale, QString* error = nullptr,
                int64_t startOffset = 0);
  // Times as the encoder gave them; an uncompressed sound sample lasts `count` × `duration`.
  bool writeSample(int stream, const EncodedSample& sample, QString* error = nullptr);
  // Writes the trailer and closes the file; false (with the reason) when any write failed.
  bool close(QString* error = nullptr);
  // Closes without the trailer; the caller removes the file.
  void abandon();

 private:
  struct Impl;
  ForeignMovieWriter();
  bool writeHeader(QString* error);
  std::unique_ptr<Impl> d;
};

}  // namespace tvx
