/*
 * Presents shared interleaved float samples as a sample buffer and answers the buffer-list query
 * without copying them: the list points into the sample vector, and the retained block buffer is a
 * share in that same vector.
 */
#include "pipewire/pcm_sample_buffer.hpp"

#include <utility>

namespace sac::pw {

std::shared_ptr<const AudioFormatDescription> interleavedFloatFormat(double sampleRate,
                                                                     std::uint32_t channels) {
  AudioStreamBasicDescription description;
  description.mSampleRate = sampleRate;
  description.mFormatID = kAudioFormatLinearPCM;
  description.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
  // Packed frames have no padding: 2 channels take 8 bytes, and so does a packet, which holds one
  // frame.
  description.mBytesPerFrame = channels * sizeof(float);
  description.mFramesPerPacket = 1;
  description.mBytesPerPacket = description.mBytesPerFrame;
  description.mChannelsPerFrame = channels;
  description.mBitsPerChannel = 32;
  return std::make_shared<const AudioFormatDescription>(AudioFormatDescription{description});
}

PcmSampleBuffer::PcmSampleBuffer(std::shared_ptr<const AudioFormatDescription> format,
                                 std::shared_ptr<const std::vector<float>> samples,
                                 std::int64_t frames)
    : format_(std::move(format)), samples_(std::move(samples)), frames_(frames) {}

OSStatus PcmSampleBuffer::getAudioBufferListWithRetainedBlockBuffer(
    std::size_t* sizeNeeded, void* bufferList, std::size_t bufferListSize, std::uint32_t,
    BlockBuffer* retainedBlockBuffer) const {
  // Interleaved audio always travels in one buffer.
  constexpr std::uint32_t kBuffers = 1;
  // Written before any check, so a caller can pass a null list to learn the size, or still get it
  // when its list is too small.
  if (sizeNeeded != nullptr) *sizeNeeded = audioBufferListSize(kBuffers);
  if (bufferList == nullptr) {
    return sizeNeeded != nullptr ? noErr : kSampleBufferRequiredParameterMissing;
  }
  if (bufferListSize < audioBufferListSize(kBuffers)) return kSampleBufferArrayTooSmall;

  const std::uint32_t channels = format_->streamBasicDescription->mChannelsPerFrame;
  AudioBuffer buffer;
  buffer.mNumberChannels = channels;
  // Counts the valid frames, not the vector's length: 480 stereo frames give 3840 bytes.
  buffer.mDataByteSize = static_cast<std::uint32_t>(frames_ * channels * sizeof(float));
  buffer.mData = samples_->data();
  writeAudioBufferList(bufferList, {buffer});
  // Keeps the list's data pointer valid even after this object is gone.
  if (retainedBlockBuffer != nullptr) *retainedBlockBuffer = samples_;
  return noErr;
}

}  // namespace sac::pw
