#include "audio/quantise.hpp"

#include <cstddef>

namespace sac::audio {

// Inline here so the loop below vectorises: each step maps to one vector instruction (min,
// max-like select, multiply, truncating convert).
static inline std::int16_t quantiseInline(float sample) {
  // `sample < 1` is false for not-a-number, which therefore becomes full positive scale.
  const float below = sample < 1.0f ? sample : 1.0f;
  const float clamped = below < -1.0f ? -1.0f : below;
  const float scaled = clamped >= 0.0f ? clamped * 32767.0f : clamped * 32768.0f;
  // Always within -32768 ... 32767, so the 32-bit truncation is exact before narrowing.
  return static_cast<std::int16_t>(static_cast<std::int32_t>(scaled));
}

std::int16_t quantiseSample(float sample) {
  return quantiseInline(sample);
}

std::vector<std::uint8_t> quantise(std::span<const float> samples) {
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  const float* __restrict x = samples.data();
  std::uint8_t* __restrict out = bytes.data();
  const std::size_t count = samples.size();
  for (std::size_t k = 0; k < count; ++k) {
    const auto value = static_cast<std::uint16_t>(quantiseInline(x[k]));
    out[2 * k] = static_cast<std::uint8_t>(value);
    out[2 * k + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  return bytes;
}

}  // namespace sac::audio
