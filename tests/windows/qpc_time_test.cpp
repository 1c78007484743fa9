#include "windows/qpc_time.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include "capture/capture_backend.hpp"

namespace sac::windows {
namespace {

// The performance counter now, in 100 ns units, as GetBuffer gives a packet's QPC time.
std::uint64_t qpcNow100ns() {
  LARGE_INTEGER counter;
  LARGE_INTEGER frequency;
  ::QueryPerformanceCounter(&counter);
  ::QueryPerformanceFrequency(&frequency);
  const std::int64_t seconds = counter.QuadPart / frequency.QuadPart;
  const std::int64_t rest = counter.QuadPart % frequency.QuadPart;
  return static_cast<std::uint64_t>(seconds * 10'000'000 + rest * 10'000'000 / frequency.QuadPart);
}

// monotonicNowNs must count the performance counter from its zero, or a packet's time would
// land elsewhere on the timeline: read between two readings of the counter, it lies between them.
TEST(QpcTime, TheHostClockIsThePerformanceCounter) {
  for (int i = 0; i < 100; ++i) {
    const std::int64_t before = monotonicNsFromQpcPosition(qpcNow100ns());
    const std::int64_t host = monotonicNowNs();
    const std::int64_t after = monotonicNsFromQpcPosition(qpcNow100ns());
    // 100 ns: the counter in 100 ns units is truncated, the host clock rounded.
    EXPECT_LE(before - 100, host) << i;
    EXPECT_LE(host, after + 100) << i;
  }
}

}  // namespace
}  // namespace sac::windows
