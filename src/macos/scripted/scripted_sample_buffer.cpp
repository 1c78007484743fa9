/*
 * Answers the two-step audio buffer query from one scripted event. A call with sizeNeeded gets
 * only the size the list needs; a call without it gets the list written into the caller's area,
 * plus a block buffer that owns the bytes. Failures return before anything is written.
 */
#include "macos/scripted/scripted_sample_buffer.hpp"

#include <algorithm>
#include <memory>
#include <vector>

namespace sac::macos::scripted {
namespace {

// The bytes a list points at, alive while the block buffer is held.
struct BlockBytes {
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
};

}  // namespace

OSStatus ScriptedSampleBuffer::getAudioBufferListWithRetainedBlockBuffer(
    std::size_t* sizeNeeded, void* bufferList, std::size_t bufferListSize, std::uint32_t,
    BlockBuffer* retainedBlockBuffer) const {
  const auto count = static_cast<std::uint32_t>(event_.buffers.size());
  if (sizeNeeded) {
    if (event_.sizeQueryStatus != noErr) return event_.sizeQueryStatus;
    *sizeNeeded = audioBufferListSize(count);
    return noErr;
  }
  if (event_.listQueryStatus != noErr) return event_.listQueryStatus;
  if (!retainedBlockBuffer) return kRequiredParameterMissing;
  if (!bufferList || bufferListSize < audioBufferListSize(count)) return kBufferListAreaTooSmall;

  auto bytes = std::make_shared<BlockBytes>();
  std::vector<AudioBuffer> entries;
  for (const BufferBytes& buffer : event_.buffers) {
    AudioBuffer entry;
    entry.mNumberChannels = 1;
    if (buffer.bytes) {
      const std::size_t size = buffer.bytes->size();
      // Exactly `size` bytes, not one more, so that an over-read is caught.
      auto block = std::unique_ptr<std::uint8_t[]>(new std::uint8_t[size]);
      std::copy(buffer.bytes->begin(), buffer.bytes->end(), block.get());
      entry.mDataByteSize = static_cast<std::uint32_t>(size);
      // The pointer stays good after the move below and when `blocks` grows, as only the
      // unique_ptr moves, not its heap block.
      entry.mData = block.get();
      bytes->blocks.push_back(std::move(block));
    } else {
      // Absent data gives a null pointer beside a scripted size, unlike empty bytes, which give
      // size 0 and a non-null pointer.
      entry.mDataByteSize = buffer.byteSizeWithoutData;
      entry.mData = nullptr;
    }
    entries.push_back(entry);
  }
  writeAudioBufferList(bufferList, entries);
  *retainedBlockBuffer = std::move(bytes);
  return noErr;
}

}  // namespace sac::macos::scripted
