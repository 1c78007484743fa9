#include "capture/mono_int16.hpp"

#include "capture/platform.hpp"

namespace sac {

// Temporary: replaced by the real conversion.
std::optional<std::vector<std::uint8_t>> monoInt16(const SampleBuffer&) { return std::nullopt; }

}  // namespace sac
