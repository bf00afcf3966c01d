#pragma once
// The value types of the sound-device layer: ids, status codes, the four-character property
// selectors and the stream-format records the device model reads.

#include <cstdint>

#include "platform/foundation/FourCC.h"

namespace tvx {

using AudioObjectID = uint32_t;   // 0: no device
using AudioDeviceID = AudioObjectID;
using AudioPropertyID = uint32_t;
using OSStatus = int32_t;

constexpr AudioObjectID kAudioObjectUnknown = 0;

// Status codes (the layer's own; 0 is success).
enum : OSStatus {
  kAudioNoError = 0,
  kAudioHardwareNotRunningError = fourCC("stop"),   // no sound server reachable
  kAudioHardwareUnknownPropertyError = fourCC("who?"),
  kAudioHardwareBadPropertySizeError = fourCC("!siz"),
  kAudioHardwareIllegalOperationError = fourCC("nope"),
  kAudioHardwareBadDeviceError = fourCC("!dev"),
  kAudioHardwareUnsupportedOperationError = fourCC("unop"),
};

// Property selectors.
enum : AudioPropertyID {
  kAudioHardwarePropertyDevices = fourCC("dev#"),
  kAudioHardwarePropertyDefaultSystemOutputDevice = fourCC("sOut"),
  kAudioHardwarePropertyDefaultOutputDevice = fourCC("dOut"),
  kAudioDevicePropertyDeviceName = fourCC("lnam"),
  kAudioDevicePropertyDeviceUID = fourCC("uid "),
  kAudioDevicePropertyStreamConfiguration = fourCC("slay"),
  kAudioDevicePropertyPreferredChannelsForStereo = fourCC("dch2"),
  kAudioDevicePropertySafetyOffset = fourCC("saft"),
  kAudioDevicePropertyBufferFrameSize = fourCC("fsiz"),
  kAudioDevicePropertyStreamFormat = fourCC("sfmt"),
  kAudioDevicePropertyNominalSampleRate = fourCC("nsrt"),
  kAudioDevicePropertyTransportType = fourCC("tran"),
};

// Transport types ('tran').
enum : uint32_t {
  kAudioDeviceTransportTypeBuiltIn = fourCC("bltn"),
  kAudioDeviceTransportTypeUSB = fourCC("usb "),
  kAudioDeviceTransportTypeBluetooth = fourCC("blue"),
  kAudioDeviceTransportTypePCI = fourCC("pci "),
  kAudioDeviceTransportTypeVirtual = fourCC("virt"),
};

// Stream formats.
enum : uint32_t {
  kAudioFormatLinearPCM = fourCC("lpcm"),
  kAudioFormatAppleLossless = fourCC("alac"),
  kAudioFormatMPEG4AAC = fourCC("aac "),
  kAudioFormatALaw = fourCC("alaw"),
  kAudioFormatULaw = fourCC("ulaw"),
};
enum : uint32_t {
  kAudioFormatFlagIsFloat = 1u << 0,
  kAudioFormatFlagIsBigEndian = 1u << 1,
  kAudioFormatFlagIsSignedInteger = 1u << 2,
  kAudioFormatFlagIsPacked = 1u << 3,
  kAudioFormatFlagIsAlignedHigh = 1u << 4,
  kAudioFormatFlagIsNonInterleaved = 1u << 5,
};

struct AudioStreamBasicDescription {
  double mSampleRate = 0;
  uint32_t mFormatID = 0;
  uint32_t mFormatFlags = 0;
  uint32_t mBytesPerPacket = 0;
  uint32_t mFramesPerPacket = 0;
  uint32_t mBytesPerFrame = 0;
  uint32_t mChannelsPerFrame = 0;
  uint32_t mBitsPerChannel = 0;
  uint32_t mReserved = 0;
  friend bool operator==(const AudioStreamBasicDescription&, const AudioStreamBasicDescription&) = default;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40, "a stream format record is 40 bytes");

struct AudioBuffer {
  uint32_t mNumberChannels = 0;
  uint32_t mDataByteSize = 0;
  void* mData = nullptr;
};
// A list of `mNumberBuffers` buffers; the property's byte size tells how many follow.
struct AudioBufferList {
  uint32_t mNumberBuffers = 0;
  AudioBuffer mBuffers[1];
};

// A system property listener: called on the layer's notification thread.
using AudioHardwarePropertyListenerProc = OSStatus (*)(AudioPropertyID property, void* clientData);

}  // namespace tvx
