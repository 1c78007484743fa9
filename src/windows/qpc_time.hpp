// A packet's capture time as the audio engine gives it, on the clock capture times are counted on.
#pragma once

#include <cstdint>

namespace sac::windows {

// GetBuffer's qpcPosition is the performance counter's value when the packet's first frame was
// recorded, "converted to 100-nanosecond units" (IAudioCaptureClient::GetBuffer). monotonicNowNs
// counts the same counter in nanoseconds from the same zero (see src/capture/monotonic_clock.cpp),
// so the conversion is a scaling: both are the counter divided by its frequency, and they differ
// by less than 100 ns at any frequency.
constexpr std::int64_t monotonicNsFromQpcPosition(std::uint64_t qpcPosition) {
  return static_cast<std::int64_t>(qpcPosition) * 100;
}

}  // namespace sac::windows
