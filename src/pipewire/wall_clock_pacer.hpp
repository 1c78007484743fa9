// Keeps the number of captured frames in step with the clock, so that a frame's place in the
// output says when it was played.
//
// Each graph cycle hands over one quantum of frames and the time the cycle started (the driver's
// clock, CLOCK_MONOTONIC). While one driver runs the graph the two agree. But the driver changes:
// with nothing playing our node runs on PipeWire's dummy driver, and a player moves it onto its
// sink's driver and back when it stops. The new driver's first cycle does not start where the old
// one's last quantum ended; measured, each start or stop from idle gained or lost up to one
// quantum (35-50 ms ahead at 2048-frame quanta, behind at smaller ones).
//
// The pacer compares the frames handed on with what the cycle's start time says is due and tells
// the caller to drop frames (ahead) or add some (behind). Where nobody hears it, within a silent
// cycle, it corrects the whole gap as soon as it exceeds a small tolerance. Within sound it
// corrects the whole gap at once only when it exceeds a larger bound: then the sound has just
// started on a new driver, or the graph skipped cycles, and the correction falls at the start of
// that sound or in the gap itself. A smaller gap within sound comes from an output whose clock
// runs a little fast or slow against the system's (tens of parts per million: a millisecond every
// minute or so); it is evened out one frame per cycle, a step nobody hears, so that long unbroken
// sound is never cut.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace sac::pw {

struct PaceTolerance {
  std::chrono::nanoseconds inSilence{std::chrono::milliseconds(2)};
  std::chrono::nanoseconds inSound{std::chrono::milliseconds(15)};
  // The most silence one cycle adds (a graph that stood still for longer catches up over several
  // cycles, so no cycle writes more than the ring holds, at any graph rate).
  std::chrono::nanoseconds mostSilence{std::chrono::milliseconds(250)};
};

class WallClockPacer {
 public:
  explicit WallClockPacer(std::uint32_t rate, PaceTolerance tolerance = {});

  struct Adjustment {
    std::uint64_t dropFrames = 0;     // leave out this many of the cycle's first frames
    std::uint64_t silenceFrames = 0;  // put this much silence before the cycle's frames
    std::uint64_t repeatFrames = 0;   // hand on the cycle's first frame this many times more
    bool operator==(const Adjustment&) const = default;
  };

  // One cycle: it started at `cycleStartNs` and brings `frames` frames, all of them silent or
  // not. The first cycle sets the origin. The adjustment is already counted: call once per cycle.
  Adjustment cycle(std::uint64_t cycleStartNs, std::uint64_t frames, bool silent) noexcept;

  // The frames from the next cycle on come at `rate`: what was handed on so far is counted in
  // frames of the new rate, so the time they cover stays the same.
  void changeRate(std::uint32_t rate) noexcept;

  // Frames handed on minus frames due at the start of the last cycle (positive: ahead), before
  // that cycle's adjustment.
  std::int64_t lastError() const noexcept { return lastError_; }

 private:
  std::int64_t framesDueAt(std::uint64_t ns) const noexcept;

  void setRate(std::uint32_t rate) noexcept;

  const PaceTolerance tolerance_;
  std::uint32_t rate_ = 0;
  std::int64_t silenceTolerance_ = 0;
  std::int64_t soundTolerance_ = 0;
  std::int64_t mostSilence_ = 0;
  std::optional<std::uint64_t> originNs_;
  std::int64_t handedOn_ = 0;
  std::int64_t lastError_ = 0;
};

}  // namespace sac::pw
