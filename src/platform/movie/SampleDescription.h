#pragma once
// Sample descriptions ('stsd' entries): what the samples of a track are and how to decode them.
// The builders make the entries our writer stores; the parser reads those of any QuickTime or
// MP4 file, keeping the whole entry and its extension atoms (avcC, esds, wave, alac, ...).

#include <QByteArray>
#include <QString>
#include <vector>

#include "platform/movie/MovieTypes.h"

namespace tvx {

// Format flags of linear PCM ('lpcm') descriptions.
enum LpcmFlags : uint32_t {
  LpcmFloat = 1u << 0,
  LpcmBigEndian = 1u << 1,
  LpcmSignedInteger = 1u << 2,
  LpcmPacked = 1u << 3,
};

struct SampleDescription {
  FourCC format = 0;
  uint16_t dataReferenceIndex = 1;
  TrackKind kind = TrackKind::Other;
  QByteArray entry;  // the whole entry as stored, header included

  // Video.
  int width = 0, height = 0, depth = 0;
  QString compressorName;

  // Sound.
  int soundVersion = 0;
  int channels = 0;
  int bitsPerChannel = 0;
  double sampleRate = 0;
  uint32_t lpcmFlags = 0;        // version 2 descriptions
  uint32_t framesPerPacket = 0;  // 0 when the packets vary
  uint32_t bytesPerPacket = 0;   // 0 when the packets vary
  uint32_t bytesPerFrame = 0;    // of uncompressed formats

  // Text.
  uint32_t displayFlags = 0;
  int32_t justification = 0;
  uint16_t fontNumber = 0, fontFace = 0;

  // Atoms after the fixed fields, in file order.
  std::vector<UserDataItem> extensions;
  // The payload of the first extension atom of this type, also looked for inside 'wave'.
  QByteArray extension(FourCC type) const;
  // The whole extension atom (header and payload), as some decoders want it ('alac').
  QByteArray extensionAtom(FourCC type) const;
};

// Parses one entry (header included). `kind` selects the layout of the fixed fields.
bool parseSampleDescription(const QByteArray& entry, TrackKind kind, SampleDescription* out, QString* error);

// ---- builders --------------------------------------------------------------------------------

// A video entry: version 0, 72 dpi, one frame per sample, `depth` 24 or 32 bits (alpha).
QByteArray makeVideoSampleDescription(FourCC format, int width, int height, int depth,
                                      const QString& compressorName,
                                      const std::vector<UserDataItem>& extensions = {});

struct SoundDescriptionParams {
  FourCC format = fourCC("lpcm");
  double sampleRate = 44100;
  int channels = 2;
  int bitsPerChannel = 16;
  uint32_t lpcmFlags = 0;        // for 'lpcm'
  uint32_t framesPerPacket = 1;  // 1 for PCM, 1024 for AAC, 4096 for ALAC
  uint32_t bytesPerPacket = 0;   // 0 for compressed formats
  uint32_t bytesPerFrame = 0;    // 0 for compressed formats
  // Extension atoms written inside a 'wave' atom after its 'frma' (compressed formats keep
  // their magic cookie there, as QuickTime does), or directly when `useWave` is false.
  std::vector<UserDataItem> cookieAtoms;
  bool useWave = true;
};
// 'lpcm' and rates above 65535 Hz use version 2; 'sowt' and 'twos' version 0; compressed
// formats version 1. One or two channels are stated as mono or stereo ('chan').
QByteArray makeSoundSampleDescription(const SoundDescriptionParams& params);

struct TextDescriptionParams {
  uint32_t displayFlags = 0;  // 1: the text is not displayed
  int32_t justification = 0;  // 0 left, 1 centred, -1 right
  uint16_t fontNumber = 0;
  uint16_t fontFace = 0;
  uint16_t backgroundColor[3] = {0, 0, 0};
  uint16_t foregroundColor[3] = {0, 0, 0};
  int16_t textBox[4] = {0, 0, 0, 0};  // top, left, bottom, right
  QByteArray fontName;
};
QByteArray makeTextSampleDescription(const TextDescriptionParams& params);

// An MPEG-4 elementary stream descriptor ('esds' payload with version and flags) for an audio
// decoder configuration.
QByteArray makeAudioEsds(uint8_t objectType, const QByteArray& decoderSpecificInfo, uint32_t avgBitRate,
                         uint32_t maxBitRate, uint32_t bufferSize);
// The same for any stream type (the DecoderConfigDescriptor's stream type byte: 0x15 sound,
// 0x11 visual).
QByteArray makeEsds(uint8_t objectType, uint8_t streamTypeByte, const QByteArray& decoderSpecificInfo,
                    uint32_t avgBitRate, uint32_t maxBitRate, uint32_t bufferSize);
// Reads the object type and the decoder specific info of an 'esds' payload.
bool parseEsds(const QByteArray& esds, uint8_t* objectType, QByteArray* decoderSpecificInfo);
// The channel count an AAC AudioSpecificConfig gives; 0 when it leaves it to a program config
// element or is damaged.
int aacConfigChannels(const QByteArray& audioSpecificConfig);

}  // namespace tvx
