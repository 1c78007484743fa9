#include "audio/stream_resampler.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>

#include "audio/vector_variants_detail.hpp"

namespace sac::audio {
namespace {

// The filter spans this many output samples. With the window and cut-off below, at 48000 Hz into
// 24000 Hz (64 taps, 31.5 input samples of delay): about -64 dB for anything that would fold back
// from 12.5 kHz up, -0.4 dB at 10 kHz, flat within 0.01 dB below 8 kHz.
constexpr std::size_t kSpan = 32;
// Partial sums kept apart, so the multiply-adds of one output sample do not wait on each other;
// as many as the widest vector holds, so every variant fills its registers.
constexpr std::size_t kLanes = 16;
static_assert(kLanes == 16, "the pairwise sums below are written for 16 lanes");
// A lower beta than a stop band this deep would usually take: it narrows the transition band,
// which the pass band's allowance of a few tenths of a dB at its top pays for.
constexpr double kKaiserBeta = 6.2;
// Where the ideal low-pass's edge lies, as a fraction of the lower Nyquist frequency.
constexpr double kCutoff = 0.915;

double besselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

// One output sample: taps and input, oldest first, `count` a multiple of kLanes. Lane l sums
// the products at k + l; the lanes are then added pairwise (l with l + 8, then l + 4, l + 2,
// l + 1), so every variant rounds the same way.
SAC_AUDIO_INLINE_HELPER inline float dotProduct(const float* __restrict taps,
                                                const float* __restrict input, std::size_t count) {
  float lanes[kLanes] = {};
  for (std::size_t k = 0; k < count; k += kLanes) {
    // Unrolled whole, so the lanes become vector registers of each variant's width.
    SAC_AUDIO_UNROLL(16)
    for (std::size_t l = 0; l < kLanes; ++l) lanes[l] += taps[k + l] * input[k + l];
  }
#if defined(__GNUC__) || defined(__clang__)
  // The first two pairwise steps as 4-lane vectors: the vectoriser would do them one lane at a
  // time.
  using Quarter = float __attribute__((vector_size(4 * sizeof(float))));
  Quarter q[4];
  std::memcpy(q, lanes, sizeof q);
  const Quarter four = (q[0] + q[2]) + (q[1] + q[3]);
#else
  float four[4];
  for (std::size_t l = 0; l < 4; ++l) {
    four[l] = (lanes[l] + lanes[l + 8]) + (lanes[l + 4] + lanes[l + 12]);
  }
#endif
  return (four[0] + four[2]) + (four[1] + four[3]);
}

}  // namespace

StreamResampler::StreamResampler(std::uint32_t inputRate, std::uint32_t outputRate)
    : StreamResampler(bestVariant(), inputRate, outputRate) {}

StreamResampler::StreamResampler(VectorVariant variant, std::uint32_t inputRate,
                                 std::uint32_t outputRate)
    : variant_(variant), inputRate_(inputRate) {
  const std::uint32_t common = std::gcd(std::max(inputRate, 1u), std::max(outputRate, 1u));
  up_ = std::max(outputRate, 1u) / common;
  down_ = std::max(inputRate, 1u) / common;
  wholeStep_ = down_ / up_;
  phaseStep_ = down_ % up_;
  if (up_ == down_) return;  // passed on as it comes
  // The prototype filter runs at input rate x up_: a low-pass below the lower of the two Nyquist
  // frequencies, split into up_ phases of taps_ taps each (a multiple of kLanes).
  const double ratio = std::min(1.0, static_cast<double>(up_) / down_);
  taps_ = static_cast<std::size_t>(std::ceil(kSpan / ratio / kLanes)) * kLanes;
  const std::size_t length = taps_ * up_;
  const double cutoff = kCutoff * ratio / up_;  // cycles per upsampled sample, times 2
  const double centre = (static_cast<double>(length) - 1.0) / 2.0;
  std::vector<double> prototype(length);
  for (std::size_t j = 0; j < length; ++j) {
    const double t = static_cast<double>(j) - centre;
    const double sinc =
        t == 0.0 ? 1.0 : std::sin(std::numbers::pi * cutoff * t) / (std::numbers::pi * cutoff * t);
    const double w = (2.0 * static_cast<double>(j)) / (static_cast<double>(length) - 1.0) - 1.0;
    const double kaiser =
        besselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - w * w))) / besselI0(kKaiserBeta);
    // Unscaled: each phase is normalised below.
    prototype[j] = sinc * kaiser;
  }
  coefficients_.assign(length, 0.0f);
  for (std::uint32_t p = 0; p < up_; ++p) {
    // Each phase normalised to unity gain at 0 Hz, so a constant stays that constant. Stored
    // oldest input sample first, so the sum reads both arrays forwards.
    double sum = 0;
    for (std::size_t k = 0; k < taps_; ++k) sum += prototype[p + k * up_];
    for (std::size_t k = 0; k < taps_; ++k) {
      coefficients_[p * taps_ + (taps_ - 1 - k)] = static_cast<float>(prototype[p + k * up_] / sum);
    }
  }
  window_.assign(taps_ - 1, 0.0f);
}

std::size_t StreamResampler::mostOutputFor(std::size_t inputFrames) const {
  return (inputFrames * up_) / down_ + 1;
}

double StreamResampler::delayInInputSamples() const {
  if (up_ == down_) return 0.0;
  // The prototype's centre, (taps_ * up_ - 1) / 2 of its samples, in input samples.
  return (static_cast<double>(taps_ * up_) - 1.0) / (2.0 * up_);
}

std::span<const float> StreamResampler::taps(std::uint32_t phase) const {
  if (coefficients_.empty()) return {};
  return std::span(coefficients_).subspan(static_cast<std::size_t>(phase) * taps_, taps_);
}

std::size_t StreamResampler::process(std::span<const float> input, std::span<float> output) {
  if (up_ == down_) {
    std::copy(input.begin(), input.end(), output.begin());
    return input.size();
  }
  // The window holds exactly the history between calls.
  const std::size_t history = taps_ - 1;
  window_.insert(window_.end(), input.begin(), input.end());
  const std::size_t available = window_.size() - history;
  const float* window = window_.data();
  const float* coefficients = coefficients_.data();
  float* out = output.data();
  const std::size_t taps = taps_;
  const std::uint32_t up = up_;
  const std::size_t wholeStep = wholeStep_;
  const std::uint32_t phaseStep = phaseStep_;
  std::size_t next = nextInput_;
  std::uint32_t phase = phase_;
  const std::size_t written = detail::runVariant(variant_, [&]() SAC_AUDIO_INLINE_BODY {
    std::size_t count = 0;
    while (next < available) {
      // The taps end at the newest sample this output sample may see.
      out[count++] =
          dotProduct(coefficients + static_cast<std::size_t>(phase) * taps, window + next, taps);
      next += wholeStep;
      phase += phaseStep;
      if (phase >= up) {
        phase -= up;
        ++next;
      }
    }
    return count;
  });
  // Keep the last history samples for the next block; the next output's place moves with them.
  nextInput_ = next - available;
  phase_ = phase;
  std::copy(window_.end() - static_cast<std::ptrdiff_t>(history), window_.end(), window_.begin());
  window_.resize(history);
  return written;
}

}  // namespace sac::audio
