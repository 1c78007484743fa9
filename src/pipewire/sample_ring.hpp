// A fixed-size ring of interleaved float frames between one real-time producer and one reader.
//
// The producer must never wait for the reader: when the reader falls behind by more than the
// ring holds, the oldest frames are dropped (and counted) so the newest audio always fits. The
// producer moves the read position forward itself in that case; a reader whose copy raced with
// such a move notices it (its claim on the read position fails) and copies again from the new
// position, so it never hands on a frame that was overwritten under it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace sac::pw {

class SampleRing {
 public:
  // Allocates everything up front: push and pop never allocate.
  SampleRing(std::size_t capacityFrames, std::size_t channels);

  std::size_t capacityFrames() const { return capacity_; }
  std::size_t channels() const { return channels_; }

  // Producer side. Appends `frames` frames; never blocks, locks or allocates.
  void push(const float* interleaved, std::size_t frames) noexcept;

  // Reader side. Moves up to `maxFrames` of the oldest frames into `out`; returns how many.
  std::size_t pop(float* out, std::size_t maxFrames) noexcept;

  // The two steps of pop: copy the oldest frames, then claim them. The claim fails, and the
  // copy must be discarded, when the producer dropped some of those frames in between.
  struct Copy {
    std::uint64_t first = 0;
    std::size_t frames = 0;
  };
  Copy copyOldest(float* out, std::size_t maxFrames) const noexcept;
  bool claim(const Copy& copy) noexcept;

  // Frame counters: every frame ever pushed gets the next number. The producer's own count, and
  // the number of the oldest frame still to be read.
  std::uint64_t writtenFrames() const noexcept { return written_.load(std::memory_order_acquire); }
  std::uint64_t readFrames() const noexcept { return read_.load(std::memory_order_acquire); }

  // Frames thrown away because the reader fell behind, since construction.
  std::uint64_t droppedFrames() const noexcept { return dropped_.load(std::memory_order_relaxed); }

 private:
  // The frames from `first` on lie in at most two contiguous runs of storage: up to its end, then
  // from its start. `visit(at, offset, count)` is called for each run, all three in samples: where
  // the run starts in the storage, how far it is from the first frame, and how long it is. No
  // division per sample: the run loops are plain copies.
  template <typename Visit>
  void forEachRun(std::uint64_t first, std::size_t frames, Visit visit) const noexcept {
    const std::size_t slot = static_cast<std::size_t>(first % capacity_);
    const std::size_t head = std::min(frames, capacity_ - slot);
    visit(slot * channels_, std::size_t{0}, head * channels_);
    if (head < frames) visit(std::size_t{0}, head * channels_, (frames - head) * channels_);
  }

  const std::size_t capacity_;
  const std::size_t channels_;
  // Samples are atomics (relaxed, plain moves on common hardware) because a reader may be
  // copying a frame at the moment the producer overwrites it; the claim check then discards it.
  std::unique_ptr<std::atomic<float>[]> samples_;
  // Frame counters that only grow, so a position is never mistaken for an older one.
  std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> read_{0};
  std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace sac::pw
