#include "signal_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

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

namespace {

constexpr double kSilentLevel = 16;
constexpr std::size_t kShortestSilence = 48;  // 2 ms
constexpr double kStepNoise = 1.5;
// A resampler spreads a sudden step (an edge of a silence, the ramp's drop) over a dozen samples
// or so either side.
constexpr std::size_t kBlendedSamples = 24;
// Of the ramp's height: a step this steep between two samples is no part of its rise.
constexpr double kSteepStep = 0.1;
// Across a silence, the blur of its two edges falls mostly outside the silence's threshold and
// counts as sound played: in real captures a silence read as 13 to 20 samples of sound repeated.
// A fault across a silence is a whole cycle (128 samples at the shortest usual quantum).
constexpr double kStepNoiseAcrossSilence = 48;
constexpr double kCompareEvery = 0.4;  // of a period
// Of the ramp's height: samples nearer its ends than this may be the drop's ringing.
constexpr double kUsableHeight = 0.8;

std::vector<bool> silentSamples(std::span<const std::int16_t> samples) {
  std::vector<bool> silent(samples.size(), false);
  std::size_t start = 0;
  for (std::size_t n = 0; n <= samples.size(); ++n) {
    if (n < samples.size() && std::abs(static_cast<double>(samples[n])) <= kSilentLevel) continue;
    if (n - start >= kShortestSilence) std::fill(silent.begin() + start, silent.begin() + n, true);
    start = n + 1;
  }
  return silent;
}

// The ramp's rise per sample: the median rise over spans of an eighth of its period well inside
// it, long enough that the rounding to whole steps of 16 bits does not show.
double rampSlope(std::span<const std::int16_t> samples, double periodSamples) {
  const auto kSpan = static_cast<std::size_t>(periodSamples / 8);
  const double inside = 0.6 * peakMagnitude(samples) * kFullScale;
  std::vector<double> slopes;
  for (std::size_t n = kSpan; n < samples.size(); ++n) {
    const double first = samples[n - kSpan];
    const double last = samples[n];
    if (last > first && std::abs(first) < inside && std::abs(last) < inside) {
      slopes.push_back((last - first) / static_cast<double>(kSpan));
    }
  }
  if (slopes.empty()) return 0;
  std::nth_element(slopes.begin(), slopes.begin() + slopes.size() / 2, slopes.end());
  return slopes[slopes.size() / 2];
}

}  // namespace

RampKept followRamp(std::span<const std::int16_t> samples, double periodSamples,
                    double compareEvery) {
  if (compareEvery <= 0) compareEvery = kCompareEvery * periodSamples;
  RampKept kept;
  const double slope = rampSlope(samples, periodSamples);
  if (slope <= 0) return kept;
  const double height = slope * periodSamples / 2;  // the amplitude, in sample units
  kept.level = height / kFullScale;
  const std::vector<bool> silent = silentSamples(samples);
  for (std::size_t n = 0; n < samples.size(); ++n) {
    if (silent[n] && (n == 0 || !silent[n - 1])) ++kept.silences;
    kept.silentSamples += silent[n] ? 1 : 0;
  }

  // Samples near a silence or near the ramp's drop are a resampler's blend of both sides.
  std::vector<bool> blended(samples.size(), false);
  for (std::size_t n = 0; n < samples.size(); ++n) {
    const bool edge =
        silent[n] ||
        (n > 0 && std::abs(static_cast<double>(samples[n]) - samples[n - 1]) > kSteepStep * height);
    if (!edge) continue;
    const std::size_t first = n >= kBlendedSamples ? n - kBlendedSamples : 0;
    const std::size_t end = std::min(samples.size(), n + kBlendedSamples + 1);
    std::fill(blended.begin() + first, blended.begin() + end, true);
  }

  // The last sample compared from: its place in the recording and in the source.
  std::optional<std::size_t> from;
  double fromSource = 0;
  std::size_t silentSince = 0;
  for (std::size_t n = 0; n < samples.size(); ++n) {
    if (silent[n]) {
      ++silentSince;
      continue;
    }
    const double value = samples[n];
    if (blended[n] || std::abs(value) > kUsableHeight * height) continue;
    const double source = (value / height + 1) / 2 * periodSamples;
    if (!from) {
      from = n;
      fromSource = source;
      silentSince = 0;
      continue;
    }
    const double played = static_cast<double>(n - *from - silentSince);
    if (silentSince == 0 && played < compareEvery) continue;
    // The source's advance is known up to whole periods: take the one nearest to what played.
    double step = source - fromSource - played;
    step -= periodSamples * std::round(step / periodSamples);
    kept.netSkippedSamples += step;
    if (silentSince == 0) kept.netSkippedWithinSound += step;
    const double noise = silentSince > 0 ? kStepNoiseAcrossSilence : kStepNoise;
    if (step > noise) {
      kept.skippedSamples += step;
      ++kept.skips;
    } else if (step < -noise) {
      kept.repeatedSamples -= step;
      ++kept.repeats;
    }
    from = n;
    fromSource = source;
    silentSince = 0;
  }
  return kept;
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
