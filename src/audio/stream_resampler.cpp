#include "audio/stream_resampler.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace sac::audio {
namespace {

// The filter spans this many output samples: with the Kaiser window below, about 80 dB of stop
// band and a transition band of about 0.16 of the output rate (3.8 kHz at 24000 Hz).
constexpr std::size_t kSpan = 32;
// Partial sums kept apart, so the multiply-adds of one output sample do not wait on each other.
constexpr std::size_t kLanes = 8;
constexpr double kKaiserBeta = 8.0;
// The pass band ends this far below the output's Nyquist frequency, where the stop band begins.
constexpr double kCutoff = 0.91;

double besselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

}  // namespace

StreamResampler::StreamResampler(std::uint32_t inputRate, std::uint32_t outputRate)
    : inputRate_(inputRate) {
  const std::uint32_t common = std::gcd(std::max(inputRate, 1u), std::max(outputRate, 1u));
  up_ = std::max(outputRate, 1u) / common;
  down_ = std::max(inputRate, 1u) / common;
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

std::size_t StreamResampler::process(std::span<const float> input, std::span<float> output) {
  if (up_ == down_) {
    std::copy(input.begin(), input.end(), output.begin());
    return input.size();
  }
  // The window holds exactly the history between calls.
  const std::size_t history = taps_ - 1;
  window_.insert(window_.end(), input.begin(), input.end());
  const std::size_t available = window_.size() - history;
  std::size_t written = 0;
  while (nextInput_ < available) {
    // The taps end at the newest sample this output sample may see.
    const float* oldest = window_.data() + nextInput_;
    const float* taps = coefficients_.data() + static_cast<std::size_t>(phase_) * taps_;
    float lanes[kLanes] = {};
    for (std::size_t k = 0; k < taps_; k += kLanes) {
      for (std::size_t l = 0; l < kLanes; ++l) lanes[l] += taps[k + l] * oldest[k + l];
    }
    float sum = 0.0f;
    for (float lane : lanes) sum += lane;
    output[written++] = sum;
    phase_ += down_;
    nextInput_ += phase_ / up_;
    phase_ %= up_;
  }
  // Keep the last history samples for the next block; the next output's place moves with them.
  nextInput_ -= available;
  std::copy(window_.end() - static_cast<std::ptrdiff_t>(history), window_.end(), window_.begin());
  window_.resize(history);
  return written;
}

}  // namespace sac::audio
