// The handover between a backend's delivery thread (which may be real-time) and the core's writer:
// a fixed ring of mono samples and a fixed ring of records that say which samples form a block,
// at what rate, captured when. One producer, one reader.
//
// The producer never waits. When the reader falls behind by more than the rings hold, the producer
// drops the OLDEST blocks itself, so the newest audio always fits; the reader notices the gap in
// the record numbers (and the capture times), so what was lost comes back as silence of the same
// length in its place. A reader whose copy raced with such a drop notices it too (its claim of the
// record fails) and throws the copy away: it never hands on samples overwritten under it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "capture/capture_backend.hpp"

namespace sac {

class BlockQueue {
 public:
  // The longest block one record holds: longer blocks are split into records of this length,
  // each with its own capture time. PipeWire's longest cycle is 8192 frames.
  static constexpr std::size_t kMostRecordSamples = 8192;

  // Allocates (and touches) everything up front: push and pop never allocate.
  // `capacitySamples` at least kMostRecordSamples.
  BlockQueue(std::size_t capacitySamples, std::size_t capacityRecords);

  std::size_t capacitySamples() const { return sampleCapacity_; }

  // Producer side: copies the block in. Never blocks, locks or allocates.
  void push(const CapturedBlock& block) noexcept;

  // One block as the reader gets it: its samples are in the reader's buffer.
  struct Popped {
    std::size_t samples = 0;
    std::uint32_t rate = 0;
    std::optional<std::int64_t> captureTimeNs;
    bool discontinuity = false;
    // Blocks were dropped just before this one, since the reader's last pop.
    bool lostBefore = false;
  };
  // Reader side: the oldest block, copied into `out` (at least kMostRecordSamples long); none
  // when the queue is empty.
  std::optional<Popped> pop(std::span<float> out) noexcept;

  // Records handed over so far (the producer's count, or a count read after the producer's last
  // push returned), and the number of the record the reader takes next: a mark for "everything
  // handed over until now".
  std::uint64_t pushedRecords() const noexcept {
    return writtenRecords_.load(std::memory_order_acquire);
  }
  std::uint64_t nextRecord() const noexcept { return readRecord_.load(std::memory_order_acquire); }

  // Records thrown away because the reader fell behind, since construction (for tests).
  std::uint64_t droppedRecords() const noexcept { return dropped_.load(std::memory_order_relaxed); }

 private:
  // Every field atomic (relaxed: plain moves on common hardware), because the reader may be
  // copying a record at the moment the producer reuses its slot; the claim then fails.
  struct Record {
    std::atomic<std::uint64_t> firstSample{0};
    std::atomic<std::uint32_t> samples{0};
    std::atomic<std::uint32_t> rate{0};
    std::atomic<std::int64_t> captureTimeNs{0};
    std::atomic<bool> timed{false};
    std::atomic<bool> discontinuity{false};
  };

  void pushRecord(std::span<const float> samples, std::uint32_t rate,
                  std::optional<std::int64_t> timeNs, bool discontinuity) noexcept;
  // Drops the oldest records until `samples` more samples and one more record fit.
  void makeRoom(std::uint64_t writeSample, std::size_t samples) noexcept;

  const std::size_t sampleCapacity_;
  const std::size_t recordCapacity_;
  std::unique_ptr<std::atomic<float>[]> samples_;
  std::unique_ptr<Record[]> records_;
  // Counters that only grow, so a position is never mistaken for an older one. Records from
  // readRecord_ to writtenRecords_ are waiting; both sides move readRecord_ (the reader as it
  // claims, the producer as it drops).
  std::atomic<std::uint64_t> writtenRecords_{0};
  std::atomic<std::uint64_t> readRecord_{0};
  std::uint64_t writtenSamples_ = 0;  // the producer's own
  std::atomic<std::uint64_t> dropped_{0};
  // The reader's own: the record it expects next.
  std::uint64_t nextExpected_ = 0;
};

}  // namespace sac
