/*
 * Answers the adapter's calls from the fields a test has set in the sample buffer, and notes what
 * was asked. The getters hand those fields straight back. The list query logs its arguments,
 * reports the size and block buffer, and copies the entries only if a list was wanted and the
 * scripted status is success. Releases are counted, and nothing is freed.
 */
#include "fake_core_media.hpp"

#include <cstring>
#include <stdexcept>

extern "C" {

Boolean CMSampleBufferIsValid(CMSampleBufferRef sbuf) {
  return sbuf->valid ? 1 : 0;
}

CMFormatDescriptionRef CMSampleBufferGetFormatDescription(CMSampleBufferRef sbuf) {
  return sbuf->format;
}

const AudioStreamBasicDescription* CMAudioFormatDescriptionGetStreamBasicDescription(
    CMAudioFormatDescriptionRef desc) {
  return desc->streamBasicDescription ? &*desc->streamBasicDescription : nullptr;
}

CMItemCount CMSampleBufferGetNumSamples(CMSampleBufferRef sbuf) {
  return sbuf->frames;
}

OSStatus CMSampleBufferGetAudioBufferListWithRetainedBlockBuffer(
    CMSampleBufferRef sbuf, size_t* bufferListSizeNeededOut, AudioBufferList* bufferListOut,
    size_t bufferListSize, CFAllocatorRef blockBufferStructureAllocator,
    CFAllocatorRef blockBufferBlockAllocator, uint32_t flags, CMBlockBufferRef* blockBufferOut) {
  // Logged before any return, so size-only and failing queries are seen too.
  sbuf->queries.push_back(
      {bufferListSizeNeededOut != nullptr, bufferListOut != nullptr, bufferListSize,
       blockBufferStructureAllocator != nullptr || blockBufferBlockAllocator != nullptr, flags,
       blockBufferOut != nullptr});
  const size_t needed =
      offsetof(AudioBufferList, mBuffers) + sbuf->buffers.size() * sizeof(AudioBuffer);
  if (bufferListSizeNeededOut != nullptr) *bufferListSizeNeededOut = needed;
  // Set ahead of the status check, so a failing query can still hand out a block buffer.
  if (blockBufferOut != nullptr) *blockBufferOut = sbuf->blockBuffer;
  if (bufferListOut == nullptr) return noErr;
  if (sbuf->status != noErr) return sbuf->status;
  {
    // Keeps the copy below from running past the caller's area.
    if (bufferListSize < needed) throw std::logic_error("list area smaller than asked for");
    bufferListOut->mNumberBuffers = static_cast<UInt32>(sbuf->buffers.size());
    // The list runs on past its declared one-element array, into the area the caller sized.
    std::memcpy(
        reinterpret_cast<unsigned char*>(bufferListOut) + offsetof(AudioBufferList, mBuffers),
        sbuf->buffers.data(), sbuf->buffers.size() * sizeof(AudioBuffer));
  }
  return noErr;
}

// Takes a non-null block buffer, which the test owns and inspects afterwards.
void CFRelease(CFTypeRef cf) {
  // Only block buffers are ever released by the adapter.
  ++static_cast<OpaqueCMBlockBuffer*>(const_cast<void*>(cf))->releases;
}

}  // extern "C"
