#include <chrono>

#include "capture/capture_backend.hpp"

namespace sac {

// steady_clock is the clock each system's audio times are counted on:
//  - glibc: clock_gettime(CLOCK_MONOTONIC), PipeWire's clock.
//  - mingw-w64 (libstdc++ built with _GLIBCXX_USE_CLOCK_MONOTONIC): clock_gettime(CLOCK_MONOTONIC)
//    of winpthreads, which is QueryPerformanceCounter divided by QueryPerformanceFrequency, in
//    nanoseconds from the counter's zero (winpthreads' clock.c).
//  - MSVC: QueryPerformanceCounter scaled to nanoseconds from the counter's zero (the STL's
//    steady_clock::now in <__msvc_chrono.hpp>).
// So on Windows it is the performance counter that a WASAPI packet's QPC time counts, from the
// same zero; tests/windows/qpc_time_test.cpp holds each toolchain to it.
std::int64_t monotonicNowNs() noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace sac
