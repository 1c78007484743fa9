// What the process gives back to a capture: a place for the PCM and a way to say how the capture
// went. Implemented by the process layer, which alone writes status lines and ends the process;
// the core only calls it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>

namespace sac {

// Why a capture ended before or while it ran.
enum class EndReason {
  permissionMissing,  // this process may not capture
  noOutput,           // the system has no audio output to capture
  captureFailed,      // anything else, with the system's own description
};

// How a capture ended: what the parent is told, and how the process ends. The two are decided
// apart on purpose: after a failed set-up step the permission is asked again for each, the second
// time once the status line is out, so a permission withdrawn (or granted) in between shows in
// the exit code.
struct CaptureEnd {
  EndReason reported = EndReason::captureFailed;  // decides the status line
  std::string description;                        // the system's words, for captureFailed
  // Decides the exit code; the host calls it once, after writing the status line.
  std::function<EndReason()> exitReason;

  static CaptureEnd of(EndReason reason, std::string description = {}) {
    return {reason, std::move(description), [reason] { return reason; }};
  }
};

class CaptureHost {
 public:
  virtual ~CaptureHost() = default;

  // Thread: the capture's audio delivery thread, one call at a time, in order. Mono signed 16-bit
  // little-endian PCM at the output rate. Blocks until written; a reader that is gone is the
  // process's matter, not the capture's.
  virtual void writePcm(std::span<const std::uint8_t> pcm) = 0;

  // Thread: the set-up thread, at most once: the capture runs.
  virtual void ready() = 0;

  // Thread: any; the first call wins. In the product it does not return; elsewhere (tests) it
  // records the end and returns, and the caller then does nothing more.
  virtual void end(const CaptureEnd& end) = 0;
};

}  // namespace sac
