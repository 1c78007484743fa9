#include "signal_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sac::e2e {

std::vector<std::int16_t> samplesFromBytes(std::span<const std::uint8_t> bytes) {
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Little-endian on the wire, whatever this machine is.
    const auto low = static_cast<std::uint16_t>(bytes[2 * i]);
    const auto high = static_cast<std::uint16_t>(bytes[2 * i + 1]);
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
  }
  return samples;
}

double toneAmplitude(std::span<const std::int16_t> samples, double frequency, double sampleRate) {
  if (samples.empty()) return 0;
  // Goertzel: one DFT bin for the cost of a multiply-add per sample.
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / sampleRate);
  double s1 = 0;
  double s2 = 0;
  for (auto x : samples) {
    const double s0 = x + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2);
  return 2 * std::sqrt(power) / static_cast<double>(samples.size()) / kFullScale;
}

double decibels(double ratio) {
  return 20 * std::log10(std::max(ratio, 1e-12));
}

double strongestFrequency(std::span<const std::int16_t> samples, int low, int high,
                          double sampleRate) {
  int best = low;
  double bestAmplitude = -1;
  for (int f = low; f <= high; ++f) {
    const double a = toneAmplitude(samples, f, sampleRate);
    if (a > bestAmplitude) {
      bestAmplitude = a;
      best = f;
    }
  }
  return best;
}

SineBreak largestSineBreak(std::span<const std::int16_t> samples, double frequency,
                           double sampleRate) {
  SineBreak worst;
  const double c = 2 * std::cos(2 * std::numbers::pi * frequency / sampleRate);
  for (std::size_t n = 2; n < samples.size(); ++n) {
    const double predicted = c * samples[n - 1] - samples[n - 2];
    const double deviation = std::abs(samples[n] - predicted) / kFullScale;
    if (deviation > worst.deviation) worst = {deviation, n};
  }
  return worst;
}

std::size_t firstSampleAbove(std::span<const std::int16_t> samples, double threshold) {
  const auto it = std::find_if(samples.begin(), samples.end(), [&](std::int16_t s) {
    return std::abs(static_cast<double>(s)) / kFullScale > threshold;
  });
  return static_cast<std::size_t>(it - samples.begin());
}

double peakMagnitude(std::span<const std::int16_t> samples) {
  double peak = 0;
  for (auto s : samples) peak = std::max(peak, std::abs(static_cast<double>(s)) / kFullScale);
  return peak;
}

}  // namespace sac::e2e
