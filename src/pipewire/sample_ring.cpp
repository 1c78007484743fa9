#include "pipewire/sample_ring.hpp"

#include <algorithm>

namespace sac::pw {

static_assert(std::atomic<float>::is_always_lock_free, "the real-time side must not take locks");
static_assert(std::atomic<std::uint64_t>::is_always_lock_free,
              "the real-time side must not take locks");

SampleRing::SampleRing(std::size_t capacityFrames, std::size_t channels)
    : capacity_(std::max<std::size_t>(capacityFrames, 1)),
      channels_(std::max<std::size_t>(channels, 1)),
      samples_(new std::atomic<float>[capacity_ * channels_]) {
  for (std::size_t i = 0; i < capacity_ * channels_; ++i) {
    samples_[i].store(0.0f, std::memory_order_relaxed);
  }
}

void SampleRing::push(const float* interleaved, std::size_t frames) noexcept {
  if (frames > capacity_) {
    // Only the newest part of an oversized delivery can be kept.
    const std::size_t skipped = frames - capacity_;
    dropped_.fetch_add(skipped, std::memory_order_relaxed);
    interleaved += skipped * channels_;
    frames = capacity_;
  }
  const std::uint64_t write = written_.load(std::memory_order_relaxed);
  const std::uint64_t end = write + frames;
  std::uint64_t read = read_.load(std::memory_order_acquire);
  while (end - read > capacity_) {
    // Full: claim the oldest frames away from the reader before overwriting them. Acquire
    // orders the reader's finished copies before our stores.
    if (read_.compare_exchange_weak(read, end - capacity_, std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
      dropped_.fetch_add(end - capacity_ - read, std::memory_order_relaxed);
      break;
    }
  }
  forEachRun(write, frames, [&](std::size_t at, std::size_t offset, std::size_t count) {
    std::atomic<float>* to = &samples_[at];
    const float* from = interleaved + offset;
    for (std::size_t i = 0; i < count; ++i) to[i].store(from[i], std::memory_order_relaxed);
  });
  written_.store(end, std::memory_order_release);
}

std::size_t SampleRing::pop(float* out, std::size_t maxFrames) noexcept {
  for (;;) {
    const Copy copy = copyOldest(out, maxFrames);
    if (copy.frames == 0 || claim(copy)) return copy.frames;
  }
}

SampleRing::Copy SampleRing::copyOldest(float* out, std::size_t maxFrames) const noexcept {
  const std::uint64_t read = read_.load(std::memory_order_acquire);
  const std::uint64_t written = written_.load(std::memory_order_acquire);
  // Never more than the storage holds: a producer that lapped us between the two loads makes
  // written - read larger (that copy is then refused by the claim, but must stay in bounds).
  const std::size_t frames =
      static_cast<std::size_t>(std::min<std::uint64_t>({written - read, maxFrames, capacity_}));
  forEachRun(read, frames, [&](std::size_t at, std::size_t offset, std::size_t count) {
    const std::atomic<float>* from = &samples_[at];
    float* to = out + offset;
    for (std::size_t i = 0; i < count; ++i) to[i] = from[i].load(std::memory_order_relaxed);
  });
  return Copy{read, frames};
}

bool SampleRing::claim(const Copy& copy) noexcept {
  // Release orders the copy before the producer may reuse these slots. A moved read position
  // means the producer dropped frames meanwhile and may have overwritten what was copied.
  std::uint64_t expected = copy.first;
  return read_.compare_exchange_strong(expected, copy.first + copy.frames,
                                       std::memory_order_acq_rel, std::memory_order_acquire);
}

}  // namespace sac::pw
