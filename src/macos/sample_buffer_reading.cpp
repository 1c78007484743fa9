#include "macos/sample_buffer_reading.hpp"

#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <span>

#include "audio/stream_format.hpp"
#include "macos/screen_capture_platform.hpp"

namespace sac::macos {
namespace {

static_assert(audio::formatIdLinearPcm == kAudioFormatLinearPCM);
static_assert(audio::formatFlagIsFloat == kAudioFormatFlagIsFloat);
static_assert(audio::formatFlagIsNonInterleaved == kAudioFormatFlagIsNonInterleaved);

// The list area is reused in place for the conversion's view of the list, so no further
// allocation is needed for it: each entry is read, then its slot holds the view of it.
static_assert(sizeof(audio::BufferView) == sizeof(AudioBuffer));
static_assert(alignof(audio::BufferView) <= alignof(AudioBuffer));

struct FreeListArea {
  void operator()(void* area) const { std::free(area); }
};
using ListArea = std::unique_ptr<void, FreeListArea>;

// The list in `area` as views, or none when the area is too small to hold the list it claims:
// its count, then that many entries. A size query that understated the need must not make us
// read bytes we were never given.
std::optional<audio::BufferListView> viewBufferList(void* area, std::size_t areaSize) {
  if (areaSize < audioBufferListEntriesOffset) return std::nullopt;
  const std::uint32_t count = audioBufferListCount(area);
  if (areaSize < audioBufferListSize(count)) return std::nullopt;
  const AudioBuffer* entries = audioBufferListEntries(area);
  auto* slots = static_cast<std::byte*>(area) + audioBufferListEntriesOffset;
  for (std::uint32_t i = 0; i < count; ++i) {
    const AudioBuffer entry = entries[i];
    ::new (slots + i * sizeof(AudioBuffer)) audio::BufferView{entry.mDataByteSize, entry.mData};
  }
  const auto* views = std::launder(reinterpret_cast<const audio::BufferView*>(slots));
  return audio::BufferListView(views, count);
}

}  // namespace

bool deliverMonoBlock(const SampleBuffer& sampleBuffer, audio::MonoFloatConverter& converter,
                      std::uint32_t outputRate, CaptureListener& listener) {
  // Held until the call returns, on every path.
  const std::shared_ptr<const AudioFormatDescription> formatDescription =
      sampleBuffer.formatDescription();
  if (!formatDescription) return false;
  if (!formatDescription->streamBasicDescription) return false;
  const AudioStreamBasicDescription& description = *formatDescription->streamBasicDescription;
  const audio::StreamFormat format{description.mSampleRate, description.mFormatID,
                                   description.mFormatFlags, description.mChannelsPerFrame,
                                   description.mBitsPerChannel};
  if (!audio::isFloat32LinearPcm(format)) return false;

  const std::int64_t frames = sampleBuffer.numSamples();
  if (frames <= 0) return false;

  // Both queries pass the same flags: the size the first answers holds for the flags it was
  // asked with, and the list query asks for 16-byte alignment.
  constexpr std::uint32_t flags = kSampleBufferFlagAudioBufferListAssure16ByteAlignment;
  std::size_t areaSize = 0;
  if (sampleBuffer.getAudioBufferListWithRetainedBlockBuffer(&areaSize, nullptr, 0, flags,
                                                             nullptr) != noErr) {
    return false;
  }
  const ListArea area(std::malloc(areaSize));
  if (!area) return false;
  // Declared after the area so that it is released first; it keeps the sample bytes alive until
  // the listener has copied them, and is released even when the query failed.
  BlockBuffer blockBuffer;
  if (sampleBuffer.getAudioBufferListWithRetainedBlockBuffer(nullptr, area.get(), areaSize, flags,
                                                             &blockBuffer) != noErr) {
    return false;
  }

  const std::optional<audio::BufferListView> buffers = viewBufferList(area.get(), areaSize);
  if (!buffers) return false;
  const std::optional<std::span<const float>> mono =
      converter.convert(format, frames, *buffers, outputRate);
  if (!mono) return false;
  if (!mono->empty()) {
    listener.captured(CapturedBlock{*mono, outputRate, std::nullopt, false});
  }
  return true;
}

}  // namespace sac::macos
