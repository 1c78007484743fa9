// Float samples to signed 16-bit little-endian PCM.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "audio/vector_variants.hpp"

namespace sac::audio {

// Clamped to -1 ... 1 (not-a-number counts as 1), scaled by 32767 when not negative and by 32768
// when negative, then truncated toward zero.
std::int16_t quantiseSample(float sample);

// 2 bytes per sample, least significant byte first.
std::vector<std::uint8_t> quantise(std::span<const float> samples);
// The same, as compiled for `variant` (which the CPU must run).
std::vector<std::uint8_t> quantise(VectorVariant variant, std::span<const float> samples);
// The same into `bytes`, which holds exactly 2 bytes per sample.
void quantise(VectorVariant variant, std::span<const float> samples, std::span<std::uint8_t> bytes);

}  // namespace sac::audio
