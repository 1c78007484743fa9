#include "pipewire/sample_ring.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace sac::pw {
namespace {

// Stereo frames whose left sample is `first + i` and right sample its negation.
std::vector<float> frames(int first, int count) {
  std::vector<float> samples;
  for (int i = 0; i < count; ++i) {
    samples.push_back(static_cast<float>(first + i));
    samples.push_back(-static_cast<float>(first + i));
  }
  return samples;
}

std::vector<float> popAll(SampleRing& ring) {
  std::vector<float> all;
  std::vector<float> chunk(2 * 3);
  while (const std::size_t got = ring.pop(chunk.data(), 3)) {
    all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<long>(got * 2));
  }
  return all;
}

TEST(SampleRing, DeliversFramesInOrderAcrossTheWrap) {
  SampleRing ring(5, 2);
  ring.push(frames(0, 3).data(), 3);
  std::vector<float> out(4);
  ASSERT_EQ(ring.pop(out.data(), 2), 2u);
  EXPECT_EQ(out, frames(0, 2));
  ring.push(frames(3, 4).data(), 4);  // wraps past the end of the storage
  EXPECT_EQ(popAll(ring), frames(2, 5));
  EXPECT_EQ(ring.droppedFrames(), 0u);
  EXPECT_EQ(ring.pop(out.data(), 2), 0u);
}

TEST(SampleRing, AFullRingDropsTheOldestFramesAndCountsThem) {
  SampleRing ring(4, 2);
  ring.push(frames(0, 3).data(), 3);
  ring.push(frames(3, 3).data(), 3);
  EXPECT_EQ(popAll(ring), frames(2, 4));
  EXPECT_EQ(ring.droppedFrames(), 2u);
}

TEST(SampleRing, APushLargerThanTheRingKeepsItsNewestFrames) {
  SampleRing ring(4, 2);
  ring.push(frames(0, 1).data(), 1);
  ring.push(frames(1, 6).data(), 6);
  EXPECT_EQ(popAll(ring), frames(3, 4));
  EXPECT_EQ(ring.droppedFrames(), 3u);
}

TEST(SampleRing, ACopyOverrunByADropIsRefusedAndReadAgain) {
  SampleRing ring(4, 2);
  ring.push(frames(0, 4).data(), 4);
  std::vector<float> out(2 * 4);
  const SampleRing::Copy copy = ring.copyOldest(out.data(), 4);
  ASSERT_EQ(copy.frames, 4u);
  ring.push(frames(4, 2).data(), 2);  // drops frames 0 and 1 while the copy is in hand
  EXPECT_FALSE(ring.claim(copy));
  EXPECT_EQ(popAll(ring), frames(2, 4));
  EXPECT_EQ(ring.droppedFrames(), 2u);
}

TEST(SampleRing, AnUndisturbedCopyIsClaimed) {
  SampleRing ring(4, 2);
  ring.push(frames(0, 3).data(), 3);
  std::vector<float> out(2 * 2);
  const SampleRing::Copy copy = ring.copyOldest(out.data(), 2);
  ring.push(frames(3, 1).data(), 1);  // fits without a drop
  EXPECT_TRUE(ring.claim(copy));
  EXPECT_EQ(out, frames(0, 2));
  EXPECT_EQ(popAll(ring), frames(2, 2));
}

// A producer that never waits racing a reader that keeps falling behind: every frame the reader
// gets must be whole (never half overwritten), in order, and each frame is either read or
// counted as dropped, exactly once.
TEST(SampleRing, ConcurrentDropsKeepFramesWholeOrderedAndCounted) {
  constexpr int kTotal = 1 << 20;  // floats count these frames exactly
  constexpr std::size_t kCapacity = 256;
  SampleRing ring(kCapacity, 2);
  const std::vector<float> source = frames(0, kTotal);
  std::atomic<bool> produced{false};
  std::thread producer([&] {
    // Small pushes as fast as possible: the ring stays full and most reads race a drop.
    for (int next = 0; next < kTotal;) {
      const int count = std::min(1 + next % 13, kTotal - next);
      ring.push(source.data() + 2 * next, static_cast<std::size_t>(count));
      next += count;
    }
    produced = true;
  });

  std::vector<float> chunk(2 * kCapacity);
  std::uint64_t read = 0;
  float last = -1;
  bool intact = true;
  auto readOnce = [&] {
    const std::size_t got = ring.pop(chunk.data(), kCapacity);
    for (std::size_t i = 0; i < got; ++i) {
      // Torn (half overwritten), out of order or repeated frames all break this.
      intact = intact && chunk[2 * i + 1] == -chunk[2 * i] && chunk[2 * i] > last;
      last = chunk[2 * i];
    }
    read += got;
    return got;
  };
  // Read only now and then, so that the ring is full whenever we copy and drops race the copy.
  while (!produced) {
    readOnce();
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  producer.join();
  while (readOnce() != 0) {
  }
  EXPECT_TRUE(intact);
  EXPECT_EQ(read + ring.droppedFrames(), static_cast<std::uint64_t>(kTotal));
  EXPECT_GT(ring.droppedFrames(), 0u) << "the reader never fell behind; the race went untested";
  EXPECT_EQ(last, static_cast<float>(kTotal - 1)) << "the newest frame must survive";
}

}  // namespace
}  // namespace sac::pw
