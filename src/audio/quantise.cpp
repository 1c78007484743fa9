#include "audio/quantise.hpp"

#include <bit>
#include <cstddef>
#include <cstring>

#include "audio/vector_variants_detail.hpp"

namespace sac::audio {

// Inline here so the loop below vectorises: each step maps to a vector compare-and-select, a
// multiply or a truncating convert.
static inline std::int16_t quantiseInline(float sample) {
  // `sample < 1` is false for not-a-number, which therefore becomes full positive scale.
  const float below = sample < 1.0f ? sample : 1.0f;
  const float clamped = below > -1.0f ? below : -1.0f;
  // Negative zero counts as not negative; either scale gives it 0.
  const float scale = clamped >= 0.0f ? 32767.0f : 32768.0f;
  // Always within -32768 ... 32767, so the 32-bit truncation is exact before narrowing.
  return static_cast<std::int16_t>(static_cast<std::int32_t>(clamped * scale));
}

// The loop lives in a function of its own: restrict-qualified parameters, not locals of the
// variant's body, are what tell the vectoriser that input and output do not overlap.
SAC_AUDIO_INLINE_HELPER static inline void quantiseInto(const float* __restrict x,
                                                        std::uint8_t* __restrict out,
                                                        std::size_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    // The host's own 16-bit layout is the stream's: one packed store per vector of samples.
    for (std::size_t k = 0; k < count; ++k) {
      const std::int16_t value = quantiseInline(x[k]);
      std::memcpy(out + 2 * k, &value, sizeof value);
    }
  } else {
    for (std::size_t k = 0; k < count; ++k) {
      const auto value = static_cast<std::uint16_t>(quantiseInline(x[k]));
      out[2 * k] = static_cast<std::uint8_t>(value);
      out[2 * k + 1] = static_cast<std::uint8_t>(value >> 8);
    }
  }
}

std::int16_t quantiseSample(float sample) {
  return quantiseInline(sample);
}

std::vector<std::uint8_t> quantise(std::span<const float> samples) {
  return quantise(bestVariant(), samples);
}

std::vector<std::uint8_t> quantise(VectorVariant variant, std::span<const float> samples) {
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  quantise(variant, samples, bytes);
  return bytes;
}

void quantise(VectorVariant variant, std::span<const float> samples,
              std::span<std::uint8_t> bytes) {
  detail::runVariant(variant, [&]() SAC_AUDIO_INLINE_BODY {
    quantiseInto(samples.data(), bytes.data(), samples.size());
  });
}

}  // namespace sac::audio
