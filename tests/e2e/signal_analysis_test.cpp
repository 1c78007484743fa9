// The analysis must be able to tell a failed capture from a good one, or the end-to-end tests that
// rest on it could not fail.
#include "signal_analysis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace sac::e2e {
namespace {

std::vector<std::int16_t> sine(double frequency, double amplitude, std::size_t count,
                               std::size_t phaseOffset = 0) {
  std::vector<std::int16_t> out(count);
  for (std::size_t n = 0; n < count; ++n) {
    const double t = static_cast<double>(n + phaseOffset) / kCaptureRate;
    out[n] = static_cast<std::int16_t>(
        std::lround(amplitude * kFullScale * std::sin(2 * std::numbers::pi * frequency * t)));
  }
  return out;
}

TEST(SignalAnalysis, MeasuresToneLevelsAndRejectsOtherFrequencies) {
  auto mix = sine(440, 0.4, 24000);
  const auto quiet = sine(1000, 0.0004, 24000);  // 60 dB below
  for (std::size_t i = 0; i < mix.size(); ++i)
    mix[i] = static_cast<std::int16_t>(mix[i] + quiet[i]);
  EXPECT_NEAR(toneAmplitude(mix, 440), 0.4, 0.001);
  EXPECT_NEAR(decibels(toneAmplitude(mix, 1000) / toneAmplitude(mix, 440)), -60, 0.5);
  EXPECT_LT(toneAmplitude(mix, 1200), 1e-4);
  EXPECT_EQ(strongestFrequency(mix, 100, 2000), 440);
}

TEST(SignalAnalysis, ToneAtTwiceTheRateReadsAsHalfTheFrequency) {
  // Audio at 48000 Hz mistaken for 24000 Hz: the 440 Hz check must see 220 Hz instead.
  EXPECT_EQ(strongestFrequency(sine(220, 0.5, 24000), 100, 2000), 220);
}

TEST(SignalAnalysis, FindsBreaksInASine) {
  const auto clean = sine(440, 0.5, 4800);
  EXPECT_LT(largestSineBreak(clean, 440).deviation, 0.001);

  struct Case {
    const char* name;
    std::size_t cutAt;
    std::ptrdiff_t shift;  // samples dropped (positive) or repeated (negative)
  };
  for (const Case c : {Case{"dropped quantum", 2000, 512}, Case{"repeated quantum", 2000, -512},
                       Case{"one sample dropped", 3000, 1}}) {
    std::vector<std::int16_t> broken(clean.begin(), clean.begin() + c.cutAt);
    const auto rest = sine(440, 0.5, 4800, c.cutAt + c.shift);
    broken.insert(broken.end(), rest.begin(), rest.end());
    const auto found = largestSineBreak(broken, 440);
    EXPECT_GT(found.deviation, 0.01) << c.name;
    EXPECT_NEAR(static_cast<double>(found.index), static_cast<double>(c.cutAt), 2) << c.name;
  }
}

TEST(SignalAnalysis, DecodesLittleEndianSamples) {
  const std::vector<std::uint8_t> bytes = {0x01, 0x00, 0xff, 0x7f, 0x00, 0x80, 0xfe, 0xff};
  EXPECT_EQ(samplesFromBytes(bytes), (std::vector<std::int16_t>{1, 32767, -32768, -2}));
}

TEST(SignalAnalysis, FindsOnsetAndPeak) {
  std::vector<std::int16_t> s(100, 0);
  s[60] = 400;
  s[70] = -16384;
  EXPECT_EQ(firstSampleAbove(s, 0.01), 60u);
  EXPECT_EQ(firstSampleAbove(s, 0.9), s.size());
  EXPECT_DOUBLE_EQ(peakMagnitude(s), 0.5);
}

}  // namespace
}  // namespace sac::e2e
