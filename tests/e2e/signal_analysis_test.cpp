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

// A ramp as a recording would hold it: source samples `from` onwards, one per recorded sample.
std::vector<std::int16_t> ramp(double period, std::size_t from, std::size_t count) {
  std::vector<std::int16_t> out(count);
  for (std::size_t n = 0; n < count; ++n) {
    const double cycles = static_cast<double>(from + n) / period;
    out[n] = static_cast<std::int16_t>(
        std::lround(0.5 * kFullScale * (2 * (cycles - std::floor(cycles)) - 1)));
  }
  return out;
}

TEST(SignalAnalysis, FollowsWhatARecordingKeptOfARamp) {
  constexpr double kPeriod = 24000;
  struct Case {
    const char* name;
    std::vector<std::int16_t> recording;
    std::size_t silent;
    double skipped;
    double repeated;
    double net;
  };
  auto joined = [](std::vector<std::vector<std::int16_t>> parts) {
    std::vector<std::int16_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  const std::vector<std::int16_t> silence(1000, 0);
  // One sample played twice every 128: what a pacer that evens out 0.8 % of drift in small
  // cycles does, 372 samples over 48000. Spread evenly, it also lowers the slope that the level
  // is read from, and half of it shows there (a level 0.8 % low) instead: half is enough to tell.
  std::vector<std::int16_t> stuttering;
  for (std::size_t n = 0; stuttering.size() < 48000; ++n) {
    const auto one = ramp(kPeriod, n, 1);
    stuttering.push_back(one[0]);
    if (n % 128 == 127) stuttering.push_back(one[0]);
  }
  const Case cases[] = {
      {"whole", ramp(kPeriod, 5000, 60000), 0, 0, 0, 0},
      {"quantum cut", joined({ramp(kPeriod, 0, 30000), ramp(kPeriod, 30512, 20000)}), 0, 512, 0,
       512},
      {"quantum repeated", joined({ramp(kPeriod, 0, 30000), ramp(kPeriod, 29488, 20000)}), 0, 0,
       512, -512},
      {"silence that holds the sound up",
       joined({ramp(kPeriod, 0, 30000), silence, ramp(kPeriod, 30000, 20000)}), 1000, 0, 0, 0},
      {"silence in place of sound",
       joined({ramp(kPeriod, 0, 30000), silence, ramp(kPeriod, 31000, 20000)}), 1000, 1000, 0,
       1000},
      {"a sample repeated every 128", stuttering, 0, 0, 48000.0 / 129 / 2, -48000.0 / 129 / 2},
  };
  for (const Case& c : cases) {
    const RampKept kept = followRamp(c.recording, kPeriod);
    EXPECT_NEAR(kept.level, 0.5, 0.005) << c.name;
    EXPECT_NEAR(static_cast<double>(kept.silentSamples), static_cast<double>(c.silent), 2)
        << c.name;
    EXPECT_EQ(kept.silences, c.silent > 0 ? 1u : 0u) << c.name;
    EXPECT_NEAR(kept.skippedSamples, c.skipped, 2 + c.skipped * 0.02) << c.name;
    EXPECT_NEAR(kept.repeatedSamples, c.repeated, 2 + c.repeated * 0.1) << c.name;
    EXPECT_NEAR(kept.netSkippedSamples, c.net, 2 + std::abs(c.net) * 0.1) << c.name;
    const double withinSound = c.silent > 0 ? 0 : c.net;
    EXPECT_NEAR(kept.netSkippedWithinSound, withinSound, 2 + std::abs(withinSound) * 0.1) << c.name;
    // Compared more often, the same: only where the steps fall changes.
    const RampKept often = followRamp(c.recording, kPeriod, kPeriod / 10);
    EXPECT_NEAR(often.netSkippedSamples, c.net, 2 + std::abs(c.net) * 0.1) << c.name;
  }
}

}  // namespace
}  // namespace sac::e2e
