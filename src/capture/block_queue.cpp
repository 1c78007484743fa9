#include "capture/block_queue.hpp"

#include <algorithm>

namespace sac {

static_assert(std::atomic<float>::is_always_lock_free, "the producer must not take locks");
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the producer must not take locks");
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "the producer must not take locks");

namespace {
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
}  // namespace

BlockQueue::BlockQueue(std::size_t capacitySamples, std::size_t capacityRecords)
    : sampleCapacity_(std::max(capacitySamples, kMostRecordSamples)),
      recordCapacity_(std::max<std::size_t>(capacityRecords, 2)),
      samples_(new std::atomic<float>[sampleCapacity_]),
      records_(new Record[recordCapacity_]) {
  // Touched now, so that a reader's stall costs no page faults on the producer's side.
  for (std::size_t i = 0; i < sampleCapacity_; ++i) {
    samples_[i].store(0.0f, std::memory_order_relaxed);
  }
}

void BlockQueue::push(const CapturedBlock& block) noexcept {
  if (block.rate == 0 || block.samples.empty()) return;
  std::span<const float> rest = block.samples;
  std::optional<std::int64_t> time = block.captureTimeNs;
  bool discontinuity = block.discontinuity;
  std::uint64_t done = 0;
  while (!rest.empty()) {
    const std::size_t now = std::min(rest.size(), kMostRecordSamples);
    std::optional<std::int64_t> pieceTime;
    if (time) {
      pieceTime = *time + static_cast<std::int64_t>(done * kNsPerSecond / block.rate);
    }
    pushRecord(rest.first(now), block.rate, pieceTime, discontinuity);
    discontinuity = false;
    done += now;
    rest = rest.subspan(now);
  }
}

void BlockQueue::makeRoom(std::uint64_t writeSample, std::size_t samples) noexcept {
  const std::uint64_t written = writtenRecords_.load(std::memory_order_relaxed);
  std::uint64_t read = readRecord_.load(std::memory_order_acquire);
  for (;;) {
    if (read == written) return;  // nothing waits: all the storage is free
    // The producer alone writes records, so it reads its own values here.
    const std::uint64_t oldest =
        records_[read % recordCapacity_].firstSample.load(std::memory_order_relaxed);
    const bool samplesFit = writeSample + samples - oldest <= sampleCapacity_;
    const bool recordFits = written - read < recordCapacity_;
    if (samplesFit && recordFits) return;
    // Claim the oldest record away from the reader before overwriting it. Acquire orders the
    // reader's finished copies before our stores; a failed exchange reloads `read` (the reader
    // took it meanwhile).
    if (readRecord_.compare_exchange_weak(read, read + 1, std::memory_order_acq_rel,
                                          std::memory_order_acquire)) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      ++read;
    }
  }
}

void BlockQueue::pushRecord(std::span<const float> samples, std::uint32_t rate,
                            std::optional<std::int64_t> timeNs, bool discontinuity) noexcept {
  const std::uint64_t first = writtenSamples_;
  makeRoom(first, samples.size());
  const std::size_t slot = static_cast<std::size_t>(first % sampleCapacity_);
  const std::size_t head = std::min(samples.size(), sampleCapacity_ - slot);
  for (std::size_t i = 0; i < head; ++i) {
    samples_[slot + i].store(samples[i], std::memory_order_relaxed);
  }
  for (std::size_t i = head; i < samples.size(); ++i) {
    samples_[i - head].store(samples[i], std::memory_order_relaxed);
  }
  const std::uint64_t index = writtenRecords_.load(std::memory_order_relaxed);
  Record& record = records_[index % recordCapacity_];
  record.firstSample.store(first, std::memory_order_relaxed);
  record.samples.store(static_cast<std::uint32_t>(samples.size()), std::memory_order_relaxed);
  record.rate.store(rate, std::memory_order_relaxed);
  record.captureTimeNs.store(timeNs.value_or(0), std::memory_order_relaxed);
  record.timed.store(timeNs.has_value(), std::memory_order_relaxed);
  record.discontinuity.store(discontinuity, std::memory_order_relaxed);
  writtenSamples_ = first + samples.size();
  // Publishes the samples and the record.
  writtenRecords_.store(index + 1, std::memory_order_release);
}

std::optional<BlockQueue::Popped> BlockQueue::pop(std::span<float> out) noexcept {
  for (;;) {
    const std::uint64_t read = readRecord_.load(std::memory_order_acquire);
    if (read == writtenRecords_.load(std::memory_order_acquire)) return std::nullopt;
    const Record& record = records_[read % recordCapacity_];
    const std::uint64_t first = record.firstSample.load(std::memory_order_relaxed);
    Popped popped;
    // Never beyond the buffers: a record torn by the producer's reuse is refused by the claim
    // below, but must stay in bounds meanwhile.
    popped.samples = std::min<std::size_t>(
        {record.samples.load(std::memory_order_relaxed), out.size(), kMostRecordSamples});
    popped.rate = record.rate.load(std::memory_order_relaxed);
    if (record.timed.load(std::memory_order_relaxed)) {
      popped.captureTimeNs = record.captureTimeNs.load(std::memory_order_relaxed);
    }
    popped.discontinuity = record.discontinuity.load(std::memory_order_relaxed);
    const std::size_t slot = static_cast<std::size_t>(first % sampleCapacity_);
    const std::size_t head = std::min(popped.samples, sampleCapacity_ - slot);
    for (std::size_t i = 0; i < head; ++i) {
      out[i] = samples_[slot + i].load(std::memory_order_relaxed);
    }
    for (std::size_t i = head; i < popped.samples; ++i) {
      out[i] = samples_[i - head].load(std::memory_order_relaxed);
    }
    // Release orders the copy before the producer may reuse these slots. A moved position means
    // the producer dropped this record meanwhile and may have overwritten what was copied.
    std::uint64_t expected = read;
    if (!readRecord_.compare_exchange_strong(expected, read + 1, std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
      continue;
    }
    popped.lostBefore = read != nextExpected_;
    nextExpected_ = read + 1;
    return popped;
  }
}

}  // namespace sac
