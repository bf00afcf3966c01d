/*
 * Plays a sound file on one output device, decoding the whole file to float frames when the player
 * is made. A stream is readied ahead of time, so play normally just starts it; if there is none,
 * play opens one on the spot. A timer of the sound's length then ends the playback through
 * cleanup, which readies the next stream. lock_ guards the playing state, the streams and the
 * timer, and prepareNext and followListenedOutput expect it to be held.
 */
#include "audio/BuiltInAudioPlayer.h"

#include <QFileInfo>
#include <QtEndian>
#include <atomic>

#include "audio/AudioDevicesController.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioHardwareSystem.h"
#include "platform/movie/CodecConfig.h"
#include "platform/movie/Codecs.h"
#include "platform/movie/MovieFile.h"

namespace tvx {

TVX_DEFINE_CLASS(BuiltInAudioPlayer) {}

namespace {

// Numbers the logged errors across all players.
std::atomic<int> gLine{0};

// Status codes of sound files that cannot be played.
constexpr OSStatus kAudioFileInvalidFileError = OSStatus(fourCC("dta?"));
constexpr OSStatus kAudioFileUnsupportedDataFormatError = OSStatus(fourCC("fmt?"));

// The first internal device that has channels wins; 0 means none, which initWithPath tests as
// false.
AudioDeviceID findBuiltInOutput() {
  for (uint32_t i = 0; i < AudioHardwareSystem::GetNumberDevices(); ++i) {
    const AudioDeviceID d = AudioHardwareSystem::GetDeviceAtIndex(i);
    if (AudioHardwareSystem::GetTotalNumberChannels(d, false) > 0 && AudioHardwareSystem::deviceIsInternal(d)) return d;
  }
  return 0;
}

}  // namespace

// Logs a status as a number and as four characters, with unprintable bytes as dots. The bytes
// follow memory order, so on a little-endian machine 'fmt?' (0x666d743f) reads "?tmf", and -50
// gives four dots.
void BuiltInAudioPlayer::logErr(OSStatus status) {
  if (status == 0) return;
  const int line = ++gLine;
  logLine(QStringLiteral("#%1: %2").arg(line, 2, 10, QLatin1Char('0')).arg(status));
  char bytes[4];
  std::memcpy(bytes, &status, 4);  // as they lie in memory
  QString text;
  for (char c : bytes) text += (c >= 0x20 && c < 0x7f) ? QChar(QLatin1Char(c)) : QChar(QLatin1Char('.'));
  logLine(QStringLiteral("<%1>").arg(text));
}

// Only the fallback branch sets followsListenedOutput_, so a player on the built-in device stays
// there.
Ref<BuiltInAudioPlayer> BuiltInAudioPlayer::initWithPath(const QString& path) {
  if (const AudioDeviceID device = findBuiltInOutput()) return initWithPathOnDevice(path, device);
  const AudioDeviceID listened = AudioDevicesController::outputOutsideRouting();
  if (!listened) {
    logLine(QStringLiteral("built in audio device could not be determined, and there is no other output"));
    return nullptr;
  }
  logLine(QStringLiteral("built in audio device could not be determined; the sound plays on the default output outside "
                         "the recording's routing"));
  auto p = initWithPathOnDevice(path, listened);
  if (p) p->followsListenedOutput_ = true;
  return p;
}

void BuiltInAudioPlayer::followListenedOutput() {
  if (!followsListenedOutput_) return;
  const AudioDeviceID device = AudioDevicesController::outputOutsideRouting();
  const QString sink = device ? AudioHardwareSystem::GetDeviceUID(device, false) : QString();
  // With no usable output the player keeps the one it had.
  if (sink.isEmpty() || sink == sinkName_) return;
  // The stream readied on the output it listened on before goes; the next one waits there.
  prepared_.reset();
  builtInDeviceID_ = device;
  sinkName_ = sink;
}

// The default device is looked up once, here; a later change of the default does not move this
// player.
Ref<BuiltInAudioPlayer> BuiltInAudioPlayer::initWithPathOnDefaultOutput(const QString& path) {
  const AudioDeviceID device = AudioHardwareSystem::GetDefaultOutputDevice();
  if (!device) {
    logLine(QStringLiteral("default audio output could not be determined"));
    return nullptr;
  }
  return initWithPathOnDevice(path, device);
}

// Returns null only for a path that is not a file. A file that cannot be decoded still gives a
// player, whose play logs decodeStatus_. decode runs before prepareNext, which needs the frames,
// rate and channels.
Ref<BuiltInAudioPlayer> BuiltInAudioPlayer::initWithPathOnDevice(const QString& path, AudioDeviceID device) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) return nullptr;
  auto p = alloc<BuiltInAudioPlayer>();
  p->path_ = path;
  p->builtInDeviceID_ = device;
  p->sinkName_ = AudioHardwareSystem::GetDeviceUID(device, false);
  p->decode();
  std::lock_guard lock(p->lock_);
  p->prepareNext();
  return p;
}

// Passes false so that no new stream is readied for a player that is going away.
BuiltInAudioPlayer::~BuiltInAudioPlayer() { stop(false); }

void BuiltInAudioPlayer::prepareNext() {
  // Keeps at most one stream waiting, and none for a sound without frames.
  if (prepared_ || !frames_ || frames_->empty()) return;
  auto backend = AudioHardwareSystem::backend();
  // A failure here shows when playing: play tries once more and logs its status.
  if (backend) prepared_ = backend->prepare(sinkName_, sampleRate_, channels_, frames_, nullptr);
}

void BuiltInAudioPlayer::decode() {
  QString error;
  auto movie = MovieFile::open(path_, &error);
  MovieTrack* track = nullptr;
  // Stops at the first sound track; a file that did not open skips the loop and leaves track null.
  for (size_t i = 0; movie && i < movie->trackCount(); ++i)
    if (movie->track(i)->kind() == TrackKind::Sound) {
      track = movie->track(i);
      break;
    }
  std::shared_ptr<const CodecConfig> config = track ? track->codecConfig(1) : nullptr;
  std::unique_ptr<AudioDecoder> decoder = config ? AudioDecoder::create(*config, &error) : nullptr;
  if (!decoder) {
    logLine(QStringLiteral("Can't decode the sound '%1': %2").arg(path_, error.isEmpty() ? QStringLiteral("no sound track") : error));
    // A sound track without a decoder means an unsupported format; no sound track at all, or a
    // file that did not open, means an invalid file.
    decodeStatus_ = track ? kAudioFileUnsupportedDataFormatError : kAudioFileInvalidFileError;
    return;
  }
  auto frames = std::make_shared<std::vector<float>>();
  QByteArray packet;
  // Samples are numbered from 1, so the last one is sampleCount itself.
  for (uint64_t s = 1; s <= track->sampleCount(); ++s) {
    if (!track->readSample(s, &packet, &error) || !decoder->decode(packet, frames.get())) {
      logLine(QStringLiteral("Can't decode the sound '%1' at packet %2: %3").arg(path_).arg(s).arg(error));
      // A bad packet ends the decoding but not the player: the frames before it are kept and can
      // be played.
      decodeStatus_ = kAudioFileInvalidFileError;
      break;
    }
  }
  // Fetches what the decoder still holds back, also after a bad packet.
  decoder->drain(frames.get());
  sampleRate_ = decoder->sampleRate();
  channels_ = decoder->channels();
  frames_ = frames;
}

double BuiltInAudioPlayer::duration() const {
  // The decoded frames, not packets x frames per packet (0 for variable packets).
  return sampleRate_ > 0 ? double(decodedFrames()) / sampleRate_ : 0;
}

bool BuiltInAudioPlayer::currentlyPlaying() const {
  std::lock_guard lock(lock_);
  return currentlyPlaying_;
}

void BuiltInAudioPlayer::play() {
  std::lock_guard lock(lock_);
  // A call during playback is ignored; the sound does not restart.
  if (currentlyPlaying_) return;
  // Has to come before prepared_ is looked at, as it may drop a stream made for another output.
  followListenedOutput();
  logErr(decodeStatus_);
  OSStatus status = kAudioNoError;
  if (frames_ && !frames_->empty()) {
    if (prepared_ && !prepared_->isValid()) prepared_.reset();  // the server went away since
    if (prepared_) {
      status = prepared_->start();
      playback_ = std::move(prepared_);
    } else {
      auto backend = AudioHardwareSystem::backend();
      playback_ = backend ? backend->play(sinkName_, sampleRate_, channels_, frames_, &status) : nullptr;
    }
    if (status != kAudioNoError) playback_.reset();
    // Without a backend nothing has set a status, so a missing playback is given one here to be
    // logged.
    if (!playback_ && status == kAudioNoError) status = kAudioHardwareNotRunningError;
    logErr(status);
  }
  currentlyPlaying_ = true;
  // The timer ends the attempt after the sound's duration, also when starting failed.
  WeakRef<BuiltInAudioPlayer> weak = selfAs<BuiltInAudioPlayer>();
  // The weak reference lets the player be released while the timer is pending; the callback then
  // does nothing.
  cleanupTimer_ = Timer::scheduled(duration(), false, [weak](Timer&) {
    if (auto self = weak.lock()) self->cleanup();
  });
}

void BuiltInAudioPlayer::cleanup() { stop(true); }

void BuiltInAudioPlayer::stop(bool readyNext) {
  std::unique_ptr<AudioPlayback> playback;
  std::shared_ptr<Timer> timer;
  {
    std::lock_guard lock(lock_);
    if (!currentlyPlaying_) return;
    // Playback and timer are moved out under the lock but ended after it is released, so a timer
    // callback arriving through cleanup is not held up by them. The cleared flag makes a second
    // stop return early.
    playback = std::move(playback_);
    timer = std::move(cleanupTimer_);
    currentlyPlaying_ = false;
  }
  if (timer) timer->invalidate();
  playback.reset();
  if (readyNext) {
    // The lock is taken again because prepareNext changes prepared_.
    std::lock_guard lock(lock_);
    prepareNext();
  }
}

}  // namespace tvx
