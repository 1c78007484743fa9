#include "macos/apple/core_media_sample_buffer.h"

#include <cstddef>
#include <memory>

namespace sac::macos::apple {
namespace {

// The logic fills and reads the buffer list in an area of its own, whose layout it declares
// itself; CoreMedia writes Apple's AudioBufferList into that same area.
static_assert(sizeof(AudioBuffer) == sizeof(::AudioBuffer));
static_assert(offsetof(AudioBuffer, mNumberChannels) == offsetof(::AudioBuffer, mNumberChannels));
static_assert(offsetof(AudioBuffer, mDataByteSize) == offsetof(::AudioBuffer, mDataByteSize));
static_assert(offsetof(AudioBuffer, mData) == offsetof(::AudioBuffer, mData));
static_assert(audioBufferListEntriesOffset == offsetof(::AudioBufferList, mBuffers));
static_assert(audioBufferListSize(1) == sizeof(::AudioBufferList));

// The constants the logic compares and passes are CoreAudio's and CoreMedia's own.
static_assert(kAudioFormatLinearPCM == ::kAudioFormatLinearPCM);
static_assert(kAudioFormatFlagIsFloat == ::kAudioFormatFlagIsFloat);
static_assert(kAudioFormatFlagIsNonInterleaved == ::kAudioFormatFlagIsNonInterleaved);
static_assert(kSampleBufferFlagAudioBufferListAssure16ByteAlignment ==
              ::kCMSampleBufferFlag_AudioBufferList_Assure16ByteAlignment);
static_assert(noErr == ::noErr);

AudioStreamBasicDescription copyOf(const ::AudioStreamBasicDescription& description) {
  AudioStreamBasicDescription copy;
  copy.mSampleRate = description.mSampleRate;
  copy.mFormatID = description.mFormatID;
  copy.mFormatFlags = description.mFormatFlags;
  copy.mBytesPerPacket = description.mBytesPerPacket;
  copy.mFramesPerPacket = description.mFramesPerPacket;
  copy.mBytesPerFrame = description.mBytesPerFrame;
  copy.mChannelsPerFrame = description.mChannelsPerFrame;
  copy.mBitsPerChannel = description.mBitsPerChannel;
  return copy;
}

}  // namespace

bool CoreMediaSampleBuffer::isValid() const {
  return CMSampleBufferIsValid(buffer_) != 0;
}

std::shared_ptr<const AudioFormatDescription> CoreMediaSampleBuffer::formatDescription() const {
  // Owned by the sample buffer, which outlives this call; the fields are copied out at once.
  const CMFormatDescriptionRef format = CMSampleBufferGetFormatDescription(buffer_);
  if (format == nullptr) return nullptr;
  auto description = std::make_shared<AudioFormatDescription>();
  if (const ::AudioStreamBasicDescription* basic =
          CMAudioFormatDescriptionGetStreamBasicDescription(format)) {
    description->streamBasicDescription = copyOf(*basic);
  }
  return description;
}

std::int64_t CoreMediaSampleBuffer::numSamples() const {
  return CMSampleBufferGetNumSamples(buffer_);
}

OSStatus CoreMediaSampleBuffer::getAudioBufferListWithRetainedBlockBuffer(
    std::size_t* sizeNeeded, void* bufferList, std::size_t bufferListSize, std::uint32_t flags,
    BlockBuffer* retainedBlockBuffer) const {
  CMBlockBufferRef blockBuffer = nullptr;
  const ::OSStatus status = CMSampleBufferGetAudioBufferListWithRetainedBlockBuffer(
      buffer_, sizeNeeded, static_cast<::AudioBufferList*>(bufferList), bufferListSize,
      /*blockBufferStructureAllocator=*/nullptr, /*blockBufferBlockAllocator=*/nullptr, flags,
      retainedBlockBuffer != nullptr ? &blockBuffer : nullptr);
  if (blockBuffer != nullptr) {
    // If the holder cannot be made, shared_ptr runs the deleter itself: released either way.
    *retainedBlockBuffer =
        BlockBuffer(blockBuffer, [](CMBlockBufferRef retained) { CFRelease(retained); });
  }
  return status;
}

}  // namespace sac::macos::apple
