// Linear resampling of one buffer's samples to the output rate. Stateless: the first output
// sample lies on the first input sample, and whatever would reach beyond the last is dropped.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "audio/vector_variants.hpp"

namespace sac::audio {

// The rate test: a buffer exactly at the output rate is passed on unresampled. Any other rate,
// not-a-number included, goes through `resample`.
constexpr bool isAtOutputRate(double sampleRate, std::int64_t outputSampleRate) {
  return sampleRate == static_cast<double>(outputSampleRate);
}

// The number of samples `resample` makes from `inputLength` samples at `sourceRate`: the input
// length divided by the rate ratio, truncated. 0 whenever that has no usable value: a rate of
// zero, negative, infinite or not a number, or an input or output length above
// maxSamplesPerArray.
std::int64_t resampledLength(std::int64_t inputLength, double sourceRate,
                             std::int64_t outputSampleRate);

// Each output sample interpolates between the two input samples around its position, in 32-bit
// float with each operation rounded on its own. The empty array means nothing comes out.
std::vector<float> resample(std::span<const float> samples, double sourceRate,
                            std::int64_t outputSampleRate);
// The same, as compiled for `variant` (which the CPU must run).
std::vector<float> resample(VectorVariant variant, std::span<const float> samples,
                            double sourceRate, std::int64_t outputSampleRate);
// The same into `output`, which holds exactly resampledLength(samples.size(), ...) samples.
void resample(VectorVariant variant, std::span<const float> samples, double sourceRate,
              std::int64_t outputSampleRate, std::span<float> output);

}  // namespace sac::audio
