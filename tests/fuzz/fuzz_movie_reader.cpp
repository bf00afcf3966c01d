// Fuzz target: our QuickTime/MP4 reader on arbitrary bytes. Whatever opens must answer every
// lookup, read its samples, chapters and metadata, and make decoder configurations, without
// reading outside the file or allocating without bound; frames of video tracks are decoded,
// each request ending with a picture or a reason.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/movie/CodecConfig.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"
#include "platform/movie/MovieReaders.h"
#include "platform/movie/TextSample.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("movie", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
  QString error;
  bool notQuickTime = false;
  auto movie = tvx::movie_detail::openQuickTimeMovie(path, &error, &notQuickTime);
  if (!movie) {
    if (error.isEmpty()) abort();  // every failure explains itself
    close(fd);
    return 0;
  }
  movie->duration();
  movie->naturalSize();
  movie->chapters();
  for (size_t i = 0; i < movie->trackCount(); ++i) {
    const tvx::MovieTrack* t = movie->track(i);
    t->name();
    t->duration();
    t->offset();
    for (int64_t time : {int64_t(-1), int64_t(0), int64_t(299), int64_t(1) << 40}) {
      t->mediaTimeForTrackTime(time);
      t->trackTimeForMediaTime(time);
      t->sampleAtDecodeTime(time);
      t->sampleAtDisplayTime(time);
    }
    for (uint32_t d = 0; d <= t->sampleDescriptions().size() && d < 4; ++d) t->codecConfig(d);
    const uint64_t n = t->sampleCount();
    for (uint64_t s : {uint64_t(0), uint64_t(1), uint64_t(2), n / 2, n, n + 1}) {
      tvx::SampleInfo info;
      if (t->sampleInfo(s, &info) && info.size > size + 16) {
        // A sample may claim more bytes than the file holds; reading it must then fail.
        QByteArray bytes;
        if (t->readSample(s, &bytes)) abort();
      }
      QByteArray bytes;
      if (t->readSample(s, &bytes) && t->kind() == tvx::TrackKind::Text) tvx::parseTextSample(bytes);
      uint32_t count = 0;
      t->readSamples(s, 64, &bytes, &count);
      t->nextSyncSample(s);
      t->previousSyncSample(s);
    }
    const QSizeF size = t->dimensions();
    if (t->kind() == tvx::TrackKind::Video && n > 0 && size.width() * size.height() <= 1 << 20) {
      auto reader = tvx::VideoFrameReader::create(*t);
      auto picture = tvx::FrameBuffer::create(32, 24);
      if (reader && picture) {
        // In order, again (the frame the reader holds), then back to the start.
        for (uint64_t s : {uint64_t(1), n / 2, n / 2, n, uint64_t(1)}) {
          QString why;
          if (!reader->frameAtMediaTime(t->displayTime(s), picture.get(), nullptr, &why) && why.isEmpty()) abort();
        }
      }
    }
  }
  close(fd);
  return 0;
}
