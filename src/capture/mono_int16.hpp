// One audio sample buffer to one PCM16 chunk: mono, signed 16-bit little-endian, at
// outputSampleRate. No result (nullopt) when the buffer cannot be converted; an empty chunk is a
// result.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace sac {

class SampleBuffer;

std::optional<std::vector<std::uint8_t>> monoInt16(const SampleBuffer& sampleBuffer);

}  // namespace sac
