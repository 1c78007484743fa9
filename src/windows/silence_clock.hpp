// Keeps the audio written in step with the wall clock while the system sends none.
//
// The audio engine sends nothing at all while nothing plays, yet a reader takes the byte offset
// of the output as a timestamp. So while the engine is quiet, silence is written instead: enough
// to bring everything written since the start up to the time since the start. While the engine
// sends, nothing is added (its packets follow the device clock; a short gap between two of them
// is normal), so real audio is never interleaved with made-up silence. Counting against the
// start, not against the last packet, keeps small errors from adding up over a long capture.
#pragma once

#include <chrono>
#include <cstdint>

namespace sac::windows {

class SilenceClock {
 public:
  // `quietAfter`: how long the engine must have sent nothing before silence is written.
  SilenceClock(std::int64_t framesPerSecond, std::chrono::nanoseconds quietAfter);

  // The engine delivered `frames` (sound or silence) at `sinceStart`.
  void delivered(std::int64_t frames, std::chrono::nanoseconds sinceStart);

  // The frames of silence to write at `sinceStart`, counted as written from here on. None while
  // the engine is sending, nor while what was written is already level with the clock.
  std::int64_t silenceDue(std::chrono::nanoseconds sinceStart);

  // Whole frames in `span` at `framesPerSecond`, exact for any span a process can live.
  static std::int64_t framesIn(std::chrono::nanoseconds span, std::int64_t framesPerSecond);

 private:
  const std::int64_t framesPerSecond_;
  const std::chrono::nanoseconds quietAfter_;
  std::int64_t written_ = 0;
  std::chrono::nanoseconds lastDelivery_{0};
};

}  // namespace sac::windows
