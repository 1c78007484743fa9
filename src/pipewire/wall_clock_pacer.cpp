#include "pipewire/wall_clock_pacer.hpp"

#include <algorithm>

namespace sac::pw {
namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

std::int64_t framesIn(std::chrono::nanoseconds span, std::uint32_t rate) {
  return span.count() * static_cast<std::int64_t>(rate) / kNsPerSecond;
}

}  // namespace

WallClockPacer::WallClockPacer(std::uint32_t rate, PaceTolerance tolerance)
    : tolerance_(tolerance) {
  setRate(rate);
}

void WallClockPacer::setRate(std::uint32_t rate) noexcept {
  rate_ = rate;
  silenceTolerance_ = framesIn(tolerance_.inSilence, rate);
  soundTolerance_ = framesIn(tolerance_.inSound, rate);
  mostSilence_ = framesIn(tolerance_.mostSilence, rate);
}

void WallClockPacer::changeRate(std::uint32_t rate) noexcept {
  if (rate == 0 || rate == rate_) return;
  // Whole seconds and the rest apart, so that no product overflows however long it ran.
  const auto from = static_cast<std::int64_t>(rate_);
  const auto to = static_cast<std::int64_t>(rate);
  handedOn_ = handedOn_ / from * to + handedOn_ % from * to / from;
  setRate(rate);
}

std::int64_t WallClockPacer::framesDueAt(std::uint64_t ns) const noexcept {
  // Whole seconds and the rest apart, so that days of capture at any rate cannot overflow; the
  // rest to the nearest frame.
  auto frames = [this](std::uint64_t span) {
    const auto seconds = static_cast<std::int64_t>(span / kNsPerSecond);
    const auto rest = static_cast<std::int64_t>(span % kNsPerSecond);
    return seconds * rate_ +
           (rest * static_cast<std::int64_t>(rate_) + kNsPerSecond / 2) / kNsPerSecond;
  };
  // A cycle stamped before the origin (a new driver whose first cycle overlaps the very first
  // one) is due less than nothing.
  if (ns < *originNs_) return -frames(*originNs_ - ns);
  return frames(ns - *originNs_);
}

WallClockPacer::Adjustment WallClockPacer::cycle(std::uint64_t cycleStartNs, std::uint64_t frames,
                                                 bool silent) noexcept {
  if (!originNs_) originNs_ = cycleStartNs;
  const std::int64_t error = handedOn_ - framesDueAt(cycleStartNs);
  lastError_ = error;
  Adjustment adjustment;
  const std::int64_t tolerance = silent ? silenceTolerance_ : soundTolerance_;
  if (error > tolerance) {
    adjustment.dropFrames = std::min<std::uint64_t>(static_cast<std::uint64_t>(error), frames);
  } else if (-error > tolerance) {
    // A remainder within the sound tolerance would be evened out a frame per cycle, for seconds
    // of sound: what is that close to the most is taken at once.
    const std::int64_t most = mostSilence_ + soundTolerance_;
    adjustment.silenceFrames = static_cast<std::uint64_t>(-error <= most ? -error : mostSilence_);
  } else if (frames > 0 && error > silenceTolerance_) {
    adjustment.dropFrames = 1;
  } else if (frames > 0 && -error > silenceTolerance_) {
    adjustment.repeatFrames = 1;
  }
  handedOn_ += static_cast<std::int64_t>(frames - adjustment.dropFrames + adjustment.silenceFrames +
                                         adjustment.repeatFrames);
  return adjustment;
}

}  // namespace sac::pw
