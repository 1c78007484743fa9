// A listener that keeps every block a backend hands it, for tests to wait on and read.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_backend.hpp"

namespace sac::windows::test {

// Owns its samples, so a test can still read them after captured() has returned.
struct KeptBlock {
  std::vector<float> samples;
  std::uint32_t rate = 0;
  std::optional<std::int64_t> captureTimeNs;
  bool discontinuity = false;
};

class RecordingListener : public CaptureListener {
 public:
  // The samples are copied under the lock. As this is noexcept, an allocation that fails here ends
  // the program instead of reaching the backend.
  void captured(const CapturedBlock& block) noexcept override {
    std::lock_guard lock(mutex_);
    blocks_.push_back(KeptBlock{{block.samples.begin(), block.samples.end()},
                                block.rate,
                                block.captureTimeNs,
                                block.discontinuity});
    changed_.notify_all();
  }
  // A second stop replaces the description of the first.
  void captureStopped(std::string_view description) override {
    std::lock_guard lock(mutex_);
    stopped_ = std::string(description);
    changed_.notify_all();
  }

  // Waits until the blocks hold `frames` samples in all (or `bound` passes).
  bool awaitFrames(std::size_t frames, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return framesLocked() >= frames; });
  }
  // The stop is kept, so a wait that begins after it returns true at once; false means the bound
  // passed first.
  bool awaitStop(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return stopped_.has_value(); });
  }
  // Returns a copy, so a test can walk it while the backend goes on adding blocks.
  std::vector<KeptBlock> blocks() {
    std::lock_guard lock(mutex_);
    return blocks_;
  }
  std::optional<std::string> stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

 private:
  // The caller must hold mutex_: locking it again here would be undefined, as std::mutex is not
  // recursive.
  std::size_t framesLocked() const {
    std::size_t frames = 0;
    for (const KeptBlock& block : blocks_) frames += block.samples.size();
    return frames;
  }

  // Guards blocks_ and stopped_; changed_ is notified after a change to either.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<KeptBlock> blocks_;
  std::optional<std::string> stopped_;
};

}  // namespace sac::windows::test
