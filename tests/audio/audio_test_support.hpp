// Small helpers shared by the audio tests.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "audio/stream_format.hpp"

namespace sac::audio::test {

// PCM16 bytes for the given sample values, least significant byte first.
inline std::vector<std::uint8_t> pcmBytes(std::initializer_list<int> samples) {
  std::vector<std::uint8_t> bytes;
  for (int sample : samples) {
    const auto value = static_cast<std::uint16_t>(sample);
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
  }
  return bytes;
}

// Bit-identical, with every not-a-number counted as the same value.
inline bool sameFloat(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

inline bool sameFloats(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!sameFloat(a[i], b[i])) return false;
  }
  return true;
}

inline BufferView viewOf(const std::vector<float>& samples) {
  return {static_cast<std::uint32_t>(samples.size() * sizeof(float)), samples.data()};
}

inline StreamFormat floatFormat(double sampleRate, std::uint32_t channels, bool nonInterleaved) {
  return {sampleRate, formatIdLinearPcm,
          formatFlagIsFloat | (nonInterleaved ? formatFlagIsNonInterleaved : 0u), channels, 32};
}

inline constexpr std::int64_t rate24k = 24000;

}  // namespace sac::audio::test
