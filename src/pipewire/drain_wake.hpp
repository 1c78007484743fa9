// When the real-time side wakes the drain: once a batch of frames has gathered, not once per
// graph cycle. The graph runs at the smallest quantum any node asks for, so an application asking
// for low latency (PipeWire's default is 1024 frames, 21 ms, and calls ask for less) would
// otherwise wake the drain, and through it the parent, 50 to 400 times a second for a few
// milliseconds of audio each time. Each wake costs a context switch or two whatever it carries.
#pragma once

#include <algorithm>
#include <cstddef>

namespace sac::pw {

class DrainWakeBatch {
 public:
  explicit DrainWakeBatch(std::size_t batchFrames)
      : batch_(std::max<std::size_t>(batchFrames, 1)) {}

  // Real-time: counts frames just put in the ring; true when the drain is to be woken now (the
  // count then starts again).
  bool add(std::size_t frames) noexcept {
    pending_ += frames;
    if (pending_ < batch_) return false;
    pending_ = 0;
    return true;
  }

 private:
  const std::size_t batch_;
  std::size_t pending_ = 0;
};

}  // namespace sac::pw
