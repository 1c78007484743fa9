// One scripted sample buffer, answering the buffer queries as the platform does.
#pragma once

#include "macos/screen_capture_platform.hpp"
#include "macos/scripted/scenario.hpp"

namespace sac::macos::scripted {

// What the platform answers when the list area is smaller than the list it must hold.
inline constexpr OSStatus kBufferListAreaTooSmall = -12737;
// What the platform answers when the list query has nowhere to put the block buffer.
inline constexpr OSStatus kRequiredParameterMissing = -12731;

class ScriptedSampleBuffer final : public SampleBuffer {
 public:
  explicit ScriptedSampleBuffer(const BufferEvent& event) : event_(event) {}

  bool isValid() const override { return event_.valid; }
  std::shared_ptr<const AudioFormatDescription> formatDescription() const override {
    return event_.format;
  }
  std::int64_t numSamples() const override { return event_.frames; }
  // Each list query hands out fresh copies of the bytes, each in a heap block of exactly its
  // size, owned by the block buffer: a read past a buffer's end or after the block buffer's
  // release hits memory a sanitizer watches.
  OSStatus getAudioBufferListWithRetainedBlockBuffer(
      std::size_t* sizeNeeded, void* bufferList, std::size_t bufferListSize, std::uint32_t flags,
      BlockBuffer* retainedBlockBuffer) const override;

 private:
  const BufferEvent& event_;
};

}  // namespace sac::macos::scripted
