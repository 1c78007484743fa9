// Declared from Apple's documentation; see ../README.md. Only what the macOS backend uses.
#pragma once

#include <CoreAudioTypes/CoreAudioTypes.h>
#include <CoreFoundation/CoreFoundation.h>
#include <stddef.h>
#include <stdint.h>

#pragma clang assume_nonnull begin

#ifdef __cplusplus
extern "C" {
#endif

// The field types of coremedia/cmtime (coremedia/cmtime/init(value:timescale:) takes the first
// two).
typedef int64_t CMTimeValue;
typedef int32_t CMTimeScale;
typedef uint32_t CMTimeFlags;
typedef int64_t CMTimeEpoch;

// coremedia/cmtime, coremedia/cmtime-api: a rational time, value / timescale seconds.
struct CMTime {
  CMTimeValue value;
  CMTimeScale timescale;
  CMTimeFlags flags;
  CMTimeEpoch epoch;
};
typedef struct CMTime CMTime;

// coremedia/cmtimemake(value:timescale:)
CMTime CMTimeMake(int64_t value, int32_t timescale);

// The count coremedia/cmsamplebuffergetnumsamples(_:) returns.
typedef CFIndex CMItemCount;

// Core Foundation objects (coremedia/cmsamplebuffer, coremedia/cmsamplebuffer-api; the format
// description and block buffer as the functions below take and give them): released with
// CFRelease, and turned into Objective-C objects only through an explicit bridging cast.
typedef struct __attribute__((objc_bridge(id))) opaqueCMSampleBuffer* CMSampleBufferRef;
typedef const struct __attribute__((objc_bridge(id)))
opaqueCMFormatDescription* CMFormatDescriptionRef;
typedef CMFormatDescriptionRef CMAudioFormatDescriptionRef;
typedef struct __attribute__((objc_bridge(id))) OpaqueCMBlockBuffer* CMBlockBufferRef;

// coremedia/cmsamplebufferisvalid(_:)
Boolean CMSampleBufferIsValid(CMSampleBufferRef sbuf);

// coremedia/cmsamplebuffergetformatdescription(_:): not retained for the caller.
CMFormatDescriptionRef _Nullable CMSampleBufferGetFormatDescription(CMSampleBufferRef sbuf);

// coremedia/cmaudioformatdescriptiongetstreambasicdescription(_:)
const AudioStreamBasicDescription* _Nullable CMAudioFormatDescriptionGetStreamBasicDescription(
    CMAudioFormatDescriptionRef desc);

// coremedia/cmsamplebuffergetnumsamples(_:)
CMItemCount CMSampleBufferGetNumSamples(CMSampleBufferRef sbuf);

// coremedia/cmsamplebuffergetaudiobufferlistwithretainedblockbuffer(_:bufferlistsizeneededout:
// bufferlistout:bufferlistsize:blockbufferallocator:blockbuffermemoryallocator:flags:
// blockbufferout:): the block buffer comes back retained for the caller.
OSStatus CMSampleBufferGetAudioBufferListWithRetainedBlockBuffer(
    CMSampleBufferRef sbuf, size_t* _Nullable bufferListSizeNeededOut,
    AudioBufferList* _Nullable bufferListOut, size_t bufferListSize,
    CFAllocatorRef _Nullable blockBufferStructureAllocator,
    CFAllocatorRef _Nullable blockBufferBlockAllocator, uint32_t flags,
    CMBlockBufferRef _Nullable* _Nullable blockBufferOut);

// coremedia/kcmsamplebufferflag_audiobufferlist_assure16bytealignment
enum { kCMSampleBufferFlag_AudioBufferList_Assure16ByteAlignment = (1L << 0) };

#ifdef __cplusplus
}
#endif

#pragma clang assume_nonnull end
