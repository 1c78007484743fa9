// What the capture hands the process: mono signed 16-bit little-endian PCM at this rate.
#pragma once

#include <cstdint>

namespace sac {

// The rate of the PCM on standard output, in hertz. Fixed: the parent reads 48000 bytes a second.
inline constexpr std::int64_t outputSampleRate = 24000;

}  // namespace sac
