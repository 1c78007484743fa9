// A host that records what the process would do, instead of writing and exiting.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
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
  // As the product does: the line first, then the exit code's decision.
  void end(const CaptureEnd& end) override {
    std::lock_guard lock(mutex_);
    RecordedEnd& recorded = ends.emplace_back(RecordedEnd{end.reported, end.description, {}});
    recorded.exitReason = end.exitReason();
  }

  // Everything written so far, in one piece.
  std::vector<std::uint8_t> written() {
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> all;
    for (const auto& write : writes) all.insert(all.end(), write.begin(), write.end());
    return all;
  }

  struct RecordedEnd {
    EndReason reported;
    std::string description;
    EndReason exitReason;
  };
  std::vector<std::vector<std::uint8_t>> writes;
  int readyCount = 0;
  std::vector<RecordedEnd> ends;

 private:
  std::mutex mutex_;
};

}  // namespace sac::test
