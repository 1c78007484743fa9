// Declared from Apple's documentation; see ../README.md. Only what the macOS backend uses.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

// The field types of coreaudiotypes/audiostreambasicdescription.
typedef UInt32 AudioFormatID;
typedef UInt32 AudioFormatFlags;

// coreaudiotypes/audiostreambasicdescription
struct AudioStreamBasicDescription {
  Float64 mSampleRate;
  AudioFormatID mFormatID;
  AudioFormatFlags mFormatFlags;
  UInt32 mBytesPerPacket;
  UInt32 mFramesPerPacket;
  UInt32 mBytesPerFrame;
  UInt32 mChannelsPerFrame;
  UInt32 mBitsPerChannel;
  UInt32 mReserved;
};
typedef struct AudioStreamBasicDescription AudioStreamBasicDescription;

// coreaudiotypes/audiobuffer
struct AudioBuffer {
  UInt32 mNumberChannels;
  UInt32 mDataByteSize;
  void* _Nullable mData;
};
typedef struct AudioBuffer AudioBuffer;

// coreaudiotypes/audiobufferlist: a count, then that many buffers (the array is declared with
// one element and runs on past it).
struct AudioBufferList {
  UInt32 mNumberBuffers;
  AudioBuffer mBuffers[1];
};
typedef struct AudioBufferList AudioBufferList;

// coreaudiotypes/kaudioformatlinearpcm ('lpcm')
enum { kAudioFormatLinearPCM = 0x6C70636D };
// coreaudiotypes/kaudioformatflagisfloat, coreaudiotypes/kaudioformatflagisnoninterleaved (named
// by coreaudiotypes/klinearpcmformatflagisfloat and .../klinearpcmformatflagisnoninterleaved)
enum {
  kAudioFormatFlagIsFloat = (1U << 0),
  kAudioFormatFlagIsNonInterleaved = (1U << 5),
};

#ifdef __cplusplus
}
#endif
