#include "audio/resample.hpp"

#include <algorithm>

#include "audio/stream_format.hpp"
#include "audio/vector_variants_detail.hpp"

namespace sac::audio {
namespace {

double rateRatio(double sourceRate, std::int64_t outputSampleRate) {
  return sourceRate / static_cast<double>(outputSampleRate);
}

// Whole-number ratios of 2 and 4 (48000 and 96000 Hz into 24000): position i is exactly i * step,
// frac is exactly 0, and i * step + 1 stays below the input length (the output has at most
// length / step samples), so the clamps never act and the reads are a fixed stride that
// vectorises. Same operations as the general loop, hence the same bits.
template <std::int64_t step>
SAC_AUDIO_INLINE_HELPER inline void resampleWholeStep(const float* __restrict x,
                                                      float* __restrict y, std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i) {
    const float a = x[i * step];
    const float b = x[i * step + 1];
    y[i] = (b - a) * 0.0f + a;
  }
}

// Both lengths are at most maxSamplesPerArray, and no position exceeds the input length.
SAC_AUDIO_INLINE_HELPER inline void resampleInto(const float* __restrict x, float* __restrict y,
                                                 std::int64_t inputLength,
                                                 std::int64_t outputLength, double ratio) {
  if (ratio == 2.0) return resampleWholeStep<2>(x, y, outputLength);
  if (ratio == 4.0) return resampleWholeStep<4>(x, y, outputLength);
  const auto last = static_cast<std::int32_t>(inputLength - 1);
  const auto count = static_cast<std::int32_t>(outputLength);
  for (std::int32_t i = 0; i < count; ++i) {
    // Computed afresh from the index: an accumulated position would drift from the rule.
    const double position = static_cast<double>(i) * ratio;
    const std::int32_t i0 = std::min(static_cast<std::int32_t>(position), last);
    const std::int32_t i1 = std::min(i0 + 1, last);
    const float frac = static_cast<float>(position - static_cast<double>(i0));
    const float a = x[i0];
    const float b = x[i1];
    // Evaluated even when frac is 0, so a non-finite neighbour still shows through.
    y[i] = (b - a) * frac + a;
  }
}

}  // namespace

std::int64_t resampledLength(std::int64_t inputLength, double sourceRate,
                             std::int64_t outputSampleRate) {
  // Longer inputs than any array the conversion builds cannot occur; refusing them keeps every
  // position below 2^31, which lets the loop below use 32-bit indices that vectorise.
  if (inputLength <= 0 || inputLength > maxSamplesPerArray) return 0;
  const double length = static_cast<double>(inputLength) / rateRatio(sourceRate, outputSampleRate);
  // Written so that not-a-number fails both tests: a rate of zero or NaN leaves no length, and a
  // length too long to allocate is treated alike rather than exhausting memory.
  if (!(length >= 1.0)) return 0;
  if (!(length < static_cast<double>(maxSamplesPerArray) + 1.0)) return 0;
  return static_cast<std::int64_t>(length);
}

std::vector<float> resample(std::span<const float> samples, double sourceRate,
                            std::int64_t outputSampleRate) {
  return resample(bestVariant(), samples, sourceRate, outputSampleRate);
}

std::vector<float> resample(VectorVariant variant, std::span<const float> samples,
                            double sourceRate, std::int64_t outputSampleRate) {
  const std::int64_t outputLength =
      resampledLength(static_cast<std::int64_t>(samples.size()), sourceRate, outputSampleRate);
  std::vector<float> output(static_cast<std::size_t>(outputLength));
  resample(variant, samples, sourceRate, outputSampleRate, output);
  return output;
}

void resample(VectorVariant variant, std::span<const float> samples, double sourceRate,
              std::int64_t outputSampleRate, std::span<float> output) {
  const auto inputLength = static_cast<std::int64_t>(samples.size());
  const auto outputLength = static_cast<std::int64_t>(output.size());
  if (outputLength == 0) return;
  const double ratio = rateRatio(sourceRate, outputSampleRate);
  detail::runVariant(variant, [&]() SAC_AUDIO_INLINE_BODY {
    resampleInto(samples.data(), output.data(), inputLength, outputLength, ratio);
  });
}

}  // namespace sac::audio
