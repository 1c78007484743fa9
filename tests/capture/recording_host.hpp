// A host that records what the process would do, instead of writing and exiting.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "capture/capture_host.hpp"

namespace sac::test {

class RecordingHost final : public CaptureHost {
 public:
  void writePcm(std::span<const std::uint8_t> pcm) override {
    std::lock_guard lock(mutex_);
    writes.emplace_back(pcm.begin(), pcm.end());
  }
  void ready() override {
    std::lock_guard lock(mutex_);
    ++readyCount;
  }
  void end(const CaptureEnd& end) override {
    std::lock_guard lock(mutex_);
    ends.push_back(end);
  }

  std::vector<std::vector<std::uint8_t>> writes;
  int readyCount = 0;
  std::vector<CaptureEnd> ends;

 private:
  std::mutex mutex_;
};

}  // namespace sac::test
