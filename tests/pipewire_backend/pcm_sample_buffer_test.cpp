/*
 * Checks how interleaved float samples are described and handed out through an audio buffer list.
 * A caller first asks for the list's size, then passes storage of that size and receives pointers
 * to the samples, which are not copied. The block returned beside the list shares ownership of the
 * samples, so the pointers stay usable for as long as the caller holds it.
 */
#include "pipewire/pcm_sample_buffer.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace sac::pw {
namespace {

TEST(InterleavedFloatFormat, DescribesPackedFloatLinearPcm) {
  const auto format = interleavedFloatFormat(24000, 2);
  ASSERT_TRUE(format->streamBasicDescription);
  const AudioStreamBasicDescription& d = *format->streamBasicDescription;
  EXPECT_EQ(d.mSampleRate, 24000);
  EXPECT_EQ(d.mFormatID, kAudioFormatLinearPCM);
  EXPECT_EQ(d.mFormatFlags, kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked);
  EXPECT_EQ(d.mFormatFlags & kAudioFormatFlagIsNonInterleaved, 0u);
  EXPECT_EQ(d.mChannelsPerFrame, 2u);
  EXPECT_EQ(d.mBitsPerChannel, 32u);
  // Two channels of 4 bytes make 8 bytes per frame, and with one frame in each packet the packet
  // size is the same.
  EXPECT_EQ(d.mBytesPerFrame, 8u);
  EXPECT_EQ(d.mBytesPerPacket, 8u);
  EXPECT_EQ(d.mFramesPerPacket, 1u);
}

class PcmSampleBufferTest : public ::testing::Test {
 protected:
  // Storage larger than the frames it carries, as a reused drain block is.
  std::shared_ptr<std::vector<float>> samples =
      std::make_shared<std::vector<float>>(std::vector<float>{0.5f, -0.5f, 0.25f, -0.25f, 9, 9});
  // The last argument counts frames, not floats: 2 frames of 2 channels use the first four values,
  // and the two 9s must stay out of every size. `samples` has to be declared first because this
  // initializer reads it.
  PcmSampleBuffer buffer{interleavedFloatFormat(24000, 2), samples, 2};
};

TEST_F(PcmSampleBufferTest, SizeQueryThenListQueryGiveOneInterleavedBuffer) {
  EXPECT_TRUE(buffer.isValid());
  EXPECT_EQ(buffer.numSamples(), 2);
  std::size_t size = 0;
  ASSERT_EQ(buffer.getAudioBufferListWithRetainedBlockBuffer(&size, nullptr, 0, 0, nullptr), noErr);
  EXPECT_EQ(size, audioBufferListSize(1));

  // The 16-byte alignment of the storage matches the flag passed in the call below.
  alignas(16) std::byte area[audioBufferListSize(1)];
  BlockBuffer block;
  ASSERT_EQ(buffer.getAudioBufferListWithRetainedBlockBuffer(
                nullptr, area, size, kSampleBufferFlagAudioBufferListAssure16ByteAlignment, &block),
            noErr);
  ASSERT_EQ(audioBufferListCount(area), 1u);
  const AudioBuffer& entry = audioBufferListEntries(area)[0];
  EXPECT_EQ(entry.mNumberChannels, 2u);
  // 16 bytes, not the 24 that the whole vector holds.
  EXPECT_EQ(entry.mDataByteSize, 2 * 2 * sizeof(float));
  EXPECT_EQ(entry.mData, samples->data());
  // The block points at the vector object, its owner, while mData points at the floats inside it.
  EXPECT_EQ(block.get(), static_cast<const void*>(samples.get()));
}

TEST(PcmSampleBuffer, TheRetainedBlockKeepsTheSamplesAlive) {
  alignas(16) std::byte area[audioBufferListSize(1)];
  BlockBuffer block;
  std::weak_ptr<std::vector<float>> watch;
  {
    // Moving `samples` into the buffer leaves no strong reference out here, and the buffer itself
    // dies with this scope. From then on `block` alone can keep the vector alive.
    auto samples = std::make_shared<std::vector<float>>(std::vector<float>{0.5f, -0.5f});
    watch = samples;
    const PcmSampleBuffer buffer(interleavedFloatFormat(24000, 2), std::move(samples), 1);
    ASSERT_EQ(
        buffer.getAudioBufferListWithRetainedBlockBuffer(nullptr, area, sizeof area, 0, &block),
        noErr);
  }
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(static_cast<const float*>(audioBufferListEntries(area)[0].mData)[1], -0.5f);
  block.reset();
  EXPECT_TRUE(watch.expired());
}

TEST_F(PcmSampleBufferTest, ABadListQueryFails) {
  alignas(16) std::byte area[audioBufferListSize(1)];
  // A single byte too few must be refused, since filling the list would write past the caller's
  // storage.
  EXPECT_EQ(
      buffer.getAudioBufferListWithRetainedBlockBuffer(nullptr, area, sizeof area - 1, 0, nullptr),
      kSampleBufferArrayTooSmall);
  // With neither a size pointer nor a list there is nowhere to put an answer.
  EXPECT_EQ(buffer.getAudioBufferListWithRetainedBlockBuffer(nullptr, nullptr, 0, 0, nullptr),
            kSampleBufferRequiredParameterMissing);
}

}  // namespace
}  // namespace sac::pw
