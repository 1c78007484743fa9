// What the capture core needs from the system it runs on, in the program's own words.
//
// One backend per system implements CaptureBackend (PipeWire on Linux, ScreenCaptureKit on macOS,
// WASAPI process loopback on Windows, and the scripted platform that tests the macOS logic). The
// core implements CaptureListener and hands it to the backend; the backend never reaches past
// these two types into the core or the process.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "audio/stream_format.hpp"

namespace sac {

// A process identifier as the system gives it (pid_t on POSIX, a DWORD on Windows).
using ProcessId = std::int64_t;

// One block of mono audio as a backend hands it to the core. The core puts it on the output's
// timeline by its capture time, resamples it to the output rate and writes it on a thread of its
// own; the backend only says what the system gave and when.
struct CapturedBlock {
  // Mono samples, nominally within -1 ... 1. Valid only during the call that carries them.
  std::span<const float> samples;
  // Their rate in Hz, above zero. May change from one block to the next.
  std::uint32_t rate = 0;
  // When the block's first sample was captured, in nanoseconds of the host's monotonic clock
  // (`monotonicNowNs`). None: the system gives no time, and the block follows the one before it
  // directly (what arrives is what is written).
  std::optional<std::int64_t> captureTimeNs;
  // The system says audio was lost just before this block (a discontinuity flag, an overrun).
  bool discontinuity = false;
  // Which of the capture's streams the block belongs to: 0, or a number `openStream` gave.
  std::uint32_t stream = 0;
};

// The host's monotonic clock that capture times are counted on: CLOCK_MONOTONIC on Linux
// (PipeWire's cycle times), the performance counter on Windows (a WASAPI packet's QPC time), the
// host clock on a Mac. Backends whose system counts in other units convert to this.
std::int64_t monotonicNowNs() noexcept;

// What to capture: every application's audio except the tree of `excludedProcessTree` (the
// parent, when it has one) and except our own.
struct CaptureRequest {
  std::optional<ProcessId> excludedProcessTree;
  // The rate the core would like blocks at. A backend asks its system for it where it can; blocks
  // say what they carry and the core converts whatever arrives.
  std::int64_t sampleRate = 0;
};

// How a start attempt ended.
struct StartResult {
  enum class Outcome {
    started,   // the capture runs; blocks may already be arriving
    noOutput,  // the system has no audio output to capture
    failed,    // anything else; `description` holds the system's own words, unaltered
  };
  Outcome outcome = Outcome::failed;
  std::string description;
};

// Receives a running capture's audio and its end. Implemented by the core.
class CaptureListener {
 public:
  virtual ~CaptureListener() = default;

  // Thread: the delivery thread of the block's stream, which may be a real-time thread. One call
  // at a time per stream, in capture order. Never blocks, locks or allocates: the samples are
  // copied before it returns, and a reader that falls behind costs the oldest audio inside the
  // core, never the system's delivery.
  virtual void captured(const CapturedBlock& block) noexcept = 0;

  // Thread: the backend's control thread (never a real-time one); may allocate. Opens another
  // stream of timed blocks, for a system whose outputs run on clocks of their own and are
  // delivered apart: the core puts each stream on the one timeline by its capture times and
  // mixes them. Stream 0 is always open. Returns the new stream's number, or none when the core
  // takes no more streams (the backend then mixes into a stream it has).
  virtual std::optional<std::uint32_t> openStream() { return std::nullopt; }

  // Thread: any; never blocks. For a system that delivers nothing while nothing plays: stream 0
  // captures from `timeNs` (the host's monotonic clock) on, so the core counts silence from then
  // rather than from the first block. At most once, before the stream's first block.
  virtual void capturingSince(std::int64_t timeNs) noexcept { (void)timeNs; }

  // Thread: any of the backend's choosing; at most once, and only after start() reported
  // `started`. The capture stopped on its own (device lost, service gone); `description` is the
  // system's own words, unaltered.
  virtual void captureStopped(std::string_view description) = 0;
};

class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;

  // Thread: the set-up thread. Whether this process may capture. Never asks the user: a system
  // that can prompt must only check.
  virtual bool mayCapture() = 0;

  // Thread: the set-up thread; called at most once. Starts capturing what `request` asks for and
  // returns once the capture runs or cannot. The backend keeps `listener` (and whatever it needs
  // to keep capturing) until the process ends; a capture is never stopped from inside.
  virtual StartResult start(const CaptureRequest& request,
                            std::shared_ptr<CaptureListener> listener) = 0;
};

// The backend of the system this build is for. Defined by the one backend linked into the product.
std::unique_ptr<CaptureBackend> makeSystemBackend();

}  // namespace sac
