// One delivery of captured audio as a sample buffer: interleaved 32-bit float frames in a single
// buffer, described the way the conversion expects linear PCM to be described.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "capture/platform.hpp"

namespace sac::pw {

// Status codes of the buffer-list query, with the values the platform uses for them.
inline constexpr OSStatus kSampleBufferRequiredParameterMissing = -12731;
inline constexpr OSStatus kSampleBufferArrayTooSmall = -12737;

// Interleaved ("packed") 32-bit float linear PCM.
std::shared_ptr<const AudioFormatDescription> interleavedFloatFormat(double sampleRate,
                                                                     std::uint32_t channels);

class PcmSampleBuffer final : public SampleBuffer {
 public:
  // `samples` holds at least `frames` frames of the format's channel count; it is shared so that a
  // retained block buffer keeps it alive.
  PcmSampleBuffer(std::shared_ptr<const AudioFormatDescription> format,
                  std::shared_ptr<const std::vector<float>> samples, std::int64_t frames);

  bool isValid() const override { return true; }
  std::shared_ptr<const AudioFormatDescription> formatDescription() const override {
    return format_;
  }
  std::int64_t numSamples() const override { return frames_; }
  OSStatus getAudioBufferListWithRetainedBlockBuffer(
      std::size_t* sizeNeeded, void* bufferList, std::size_t bufferListSize, std::uint32_t flags,
      BlockBuffer* retainedBlockBuffer) const override;

 private:
  std::shared_ptr<const AudioFormatDescription> format_;
  std::shared_ptr<const std::vector<float>> samples_;
  std::int64_t frames_;
};

}  // namespace sac::pw
