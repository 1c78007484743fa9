// The handover queue: blocks come out as they went in, a reader that falls behind costs the
// oldest blocks (and learns that it did), and a producer racing a reader never hands on a torn
// block.
#include "capture/block_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace sac {
namespace {

constexpr std::int64_t kMs = 1'000'000;

std::vector<float> numbered(std::size_t count, float from) {
  std::vector<float> v(count);
  for (std::size_t i = 0; i < count; ++i) v[i] = from + static_cast<float>(i);
  return v;
}

TEST(BlockQueue, BlocksComeOutInOrderWithTheirRateTimeAndFlags) {
  BlockQueue queue(BlockQueue::kMostRecordSamples, 8);
  const auto a = numbered(100, 0);
  const auto b = numbered(50, 1000);
  queue.push(CapturedBlock{a, 48000, 5 * kMs, false});
  queue.push(CapturedBlock{b, 44100, std::nullopt, true});
  std::vector<float> out(BlockQueue::kMostRecordSamples);

  const auto first = queue.pop(out);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->samples, 100u);
  EXPECT_EQ(first->rate, 48000u);
  EXPECT_EQ(first->captureTimeNs, 5 * kMs);
  EXPECT_FALSE(first->discontinuity);
  EXPECT_FALSE(first->lostBefore);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 100), a);

  const auto second = queue.pop(out);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->samples, 50u);
  EXPECT_EQ(second->rate, 44100u);
  EXPECT_EQ(second->captureTimeNs, std::nullopt);
  EXPECT_TRUE(second->discontinuity);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 50), b);
  EXPECT_FALSE(queue.pop(out));
}

TEST(BlockQueue, ALongBlockIsSplitIntoRecordsEachWithItsOwnTime) {
  BlockQueue queue(4 * BlockQueue::kMostRecordSamples, 8);
  const auto block = numbered(BlockQueue::kMostRecordSamples + 100, 0);
  queue.push(CapturedBlock{block, 8192, 1000 * kMs, true});
  std::vector<float> out(BlockQueue::kMostRecordSamples);
  const auto head = queue.pop(out);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->samples, BlockQueue::kMostRecordSamples);
  EXPECT_TRUE(head->discontinuity);
  const auto tail = queue.pop(out);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->samples, 100u);
  // 8192 samples at 8192 Hz later: one second.
  EXPECT_EQ(tail->captureTimeNs, 2000 * kMs);
  EXPECT_FALSE(tail->discontinuity);
  EXPECT_EQ(out[0], static_cast<float>(BlockQueue::kMostRecordSamples));
}

TEST(BlockQueue, AFullQueueDropsTheOldestAndTheReaderLearnsOfIt) {
  // Room for exactly ten blocks of samples, and records for more.
  BlockQueue queue(10 * 1000, 64);
  std::vector<float> out(BlockQueue::kMostRecordSamples);
  for (int i = 0; i < 15; ++i) {
    queue.push(CapturedBlock{numbered(1000, i * 1000.0f), 48000, i * 20 * kMs, false});
  }
  EXPECT_EQ(queue.droppedRecords(), 5u);
  const auto first = queue.pop(out);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->lostBefore);
  EXPECT_EQ(first->captureTimeNs, 100 * kMs);
  EXPECT_EQ(out[0], 5000.0f);
  for (int i = 6; i < 15; ++i) {
    const auto next = queue.pop(out);
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->lostBefore);
    EXPECT_EQ(out[999], i * 1000.0f + 999);
  }
  EXPECT_FALSE(queue.pop(out));
}

TEST(BlockQueue, AFullRecordRingDropsTheOldestToo) {
  BlockQueue queue(BlockQueue::kMostRecordSamples, 4);
  std::vector<float> out(BlockQueue::kMostRecordSamples);
  for (int i = 0; i < 6; ++i) queue.push(CapturedBlock{numbered(1, float(i)), 48000, i, false});
  EXPECT_EQ(queue.droppedRecords(), 2u);
  const auto first = queue.pop(out);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->lostBefore);
  EXPECT_EQ(out[0], 2.0f);
}

// A producer that never waits against a reader that copies slowly: whatever the reader gets is a
// whole block as it was pushed (each block's samples say which block they belong to), in order.
TEST(BlockQueue, AReaderRacingTheProducerNeverGetsATornBlock) {
  constexpr int kBlocks = 20000;
  constexpr std::size_t kSamples = 257;
  BlockQueue queue(4 * kSamples + BlockQueue::kMostRecordSamples, 8);
  std::atomic<bool> done{false};
  std::thread producer([&] {
    std::vector<float> block(kSamples);
    for (int i = 0; i < kBlocks; ++i) {
      for (float& s : block) s = static_cast<float>(i);
      queue.push(CapturedBlock{block, 48000, i, false});
    }
    done.store(true);
  });
  std::vector<float> out(BlockQueue::kMostRecordSamples);
  std::int64_t last = -1;
  int got = 0;
  int gaps = 0;
  for (;;) {
    const bool finished = done.load();
    const auto p = queue.pop(out);
    if (!p) {
      if (finished) break;
      continue;
    }
    ++got;
    ASSERT_EQ(p->samples, kSamples);
    const std::int64_t id = *p->captureTimeNs;
    ASSERT_GT(id, last);
    if (id != last + 1) {
      EXPECT_TRUE(p->lostBefore);
      ++gaps;
    }
    for (std::size_t i = 0; i < kSamples; ++i) ASSERT_EQ(out[i], static_cast<float>(id));
    last = id;
  }
  producer.join();
  EXPECT_EQ(last, kBlocks - 1);
  std::cout << got << " blocks read, " << gaps << " gaps\n";
}

}  // namespace
}  // namespace sac
