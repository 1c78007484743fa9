/*
 * Both methods work on one running total of frames, so silence handed out counts like delivered
 * audio and the next call asks only for what is still missing.
 */
#include "windows/silence_clock.hpp"

namespace sac::windows {

SilenceClock::SilenceClock(std::int64_t framesPerSecond, std::chrono::nanoseconds quietAfter)
    : framesPerSecond_(framesPerSecond), quietAfter_(quietAfter) {}

void SilenceClock::delivered(std::int64_t frames, std::chrono::nanoseconds sinceStart) {
  written_ += frames;
  lastDelivery_ = sinceStart;
}

std::int64_t SilenceClock::silenceDue(std::chrono::nanoseconds sinceStart) {
  if (sinceStart - lastDelivery_ < quietAfter_) return 0;
  // At 48000 frames per second, 2 s after the start with 72000 written, 96000 - 72000 = 24000 are
  // due.
  const std::int64_t due = framesIn(sinceStart, framesPerSecond_) - written_;
  if (due <= 0) return 0;
  written_ += due;
  return due;
}

std::int64_t SilenceClock::framesIn(std::chrono::nanoseconds span, std::int64_t framesPerSecond) {
  // Whole seconds and the rest apart: nanoseconds times the rate would overflow within days.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
  const std::chrono::nanoseconds rest = span - seconds;
  return seconds.count() * framesPerSecond +
         rest.count() * framesPerSecond / std::chrono::nanoseconds(std::chrono::seconds(1)).count();
}

}  // namespace sac::windows
