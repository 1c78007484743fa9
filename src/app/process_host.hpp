// The capture's host in the product: PCM to standard output, status lines to standard error, and
// the exit codes. The only place that writes status lines.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>

#include "capture/capture_host.hpp"

namespace sac::app {

// The status line for a capture that could not run for want of an output.
inline constexpr const char* noOutputStatus =
    "error:No display is available to capture audio from.";

class ProcessHost final : public CaptureHost {
 public:
  // A failed write (the reader has gone) ends the process with code 0 and no status line.
  void writePcm(std::span<const std::uint8_t> pcm) override;
  // Writes "ready", unless an end has begun: then it waits for that end.
  void ready() override;
  // Writes the final "error:" line and ends the process; never returns. A second end, from
  // another thread, waits for the first.
  [[noreturn]] void end(const CaptureEnd& end) override;

 private:
  // Orders the status lines of concurrent threads: a stop notice may arrive while the set-up is
  // about to report "ready". Taken only by threads that report, never by the audio path; once a
  // final line is out it stays taken, so a parent never reads "ready" after an error.
  std::mutex statusOrder_;
};

}  // namespace sac::app
