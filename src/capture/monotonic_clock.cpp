#include <chrono>

#include "capture/capture_backend.hpp"

namespace sac {

// steady_clock is CLOCK_MONOTONIC under glibc and the performance counter under MSVC and
// mingw-w64's threads library: the clocks the systems' audio times are counted on.
std::int64_t monotonicNowNs() noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace sac
