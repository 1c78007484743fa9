// One sample buffer as ScreenCaptureKit delivers it, read through CoreMedia.
#pragma once

#import <CoreMedia/CoreMedia.h>

#include "macos/screen_capture_platform.hpp"

namespace sac::macos::apple {

// Borrows the buffer for the duration of the output callback that brought it; the framework
// keeps it alive until that callback returns, so no reference is taken here.
class CoreMediaSampleBuffer final : public SampleBuffer {
 public:
  explicit CoreMediaSampleBuffer(CMSampleBufferRef buffer) : buffer_(buffer) {}

  bool isValid() const override;
  std::shared_ptr<const AudioFormatDescription> formatDescription() const override;
  std::int64_t numSamples() const override;
  // The block buffer that CoreMedia retains for us is handed over in a holder that releases it,
  // also when the query fails but returns one.
  OSStatus getAudioBufferListWithRetainedBlockBuffer(
      std::size_t* sizeNeeded, void* bufferList, std::size_t bufferListSize, std::uint32_t flags,
      BlockBuffer* retainedBlockBuffer) const override;

 private:
  CMSampleBufferRef buffer_;
};

}  // namespace sac::macos::apple
