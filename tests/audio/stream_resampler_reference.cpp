/*
 * Computes each output sample directly from the whole input, carrying nothing over from the one
 * before: n * in / out gives the newest input sample it uses, and the remainder picks the taps.
 */
#include "stream_resampler_reference.hpp"

#include <numeric>

namespace sac::audio::reference {

std::vector<float> streamResample(const StreamResampler& resampler, std::uint32_t outputRate,
                                  const std::vector<float>& input) {
  const std::uint32_t common = std::gcd(resampler.inputRate(), outputRate);
  const std::uint64_t in = resampler.inputRate() / common;
  const std::uint64_t out = outputRate / common;
  std::vector<float> output;
  for (std::uint64_t n = 0;; ++n) {
    // From 44100 to 24000 Hz, in is 147 and out is 80, so output 1 ends at input 1 and uses taps
    // 67.
    const std::uint64_t newest = n * in / out;
    if (newest >= input.size()) break;
    const std::span<const float> taps = resampler.taps(static_cast<std::uint32_t>(n * in % out));
    float lanes[16] = {};
    for (std::size_t k = 0; k < taps.size(); ++k) {
      // Input index newest - (size - 1) + k; before the first sample the input is silent.
      const std::int64_t at =
          static_cast<std::int64_t>(newest + k) - static_cast<std::int64_t>(taps.size() - 1);
      const float sample = at < 0 ? 0.0f : input[static_cast<std::size_t>(at)];
      lanes[k % 16] += taps[k] * sample;
    }
    // Folds the 16 lanes in halves; float addition is not associative, so this order affects the
    // last bits.
    for (std::size_t width = 8; width > 0; width /= 2) {
      for (std::size_t l = 0; l < width; ++l) lanes[l] += lanes[l + width];
    }
    output.push_back(lanes[0]);
  }
  return output;
}

}  // namespace sac::audio::reference
