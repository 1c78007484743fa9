#include "audio/stream_resampler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "audio/vector_variants.hpp"
#include "stream_resampler_reference.hpp"

namespace sac::audio {
namespace {

constexpr std::uint32_t kOut = 24000;

std::vector<float> sine(double frequency, std::uint32_t rate, std::size_t count, double amplitude) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<float>(
        amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
  }
  return samples;
}

// The whole input through a resampler in blocks of the given lengths (cycled).
std::vector<float> run(StreamResampler& resampler, const std::vector<float>& input,
                       const std::vector<std::size_t>& blocks) {
  std::vector<float> output;
  std::vector<float> scratch;
  std::size_t at = 0;
  for (std::size_t b = 0; at < input.size(); ++b) {
    const std::size_t n = std::min(blocks[b % blocks.size()], input.size() - at);
    scratch.resize(resampler.mostOutputFor(n));
    const std::size_t made = resampler.process(std::span(input).subspan(at, n), scratch);
    EXPECT_LE(made, scratch.size());
    output.insert(output.end(), scratch.begin(), scratch.begin() + static_cast<long>(made));
    at += n;
  }
  return output;
}

std::vector<float> run(std::uint32_t rate, const std::vector<float>& input,
                       const std::vector<std::size_t>& blocks) {
  StreamResampler resampler(rate, kOut);
  return run(resampler, input, blocks);
}

// Amplitude of a sine from its RMS, past the filter's start.
double amplitudeOf(const std::vector<float>& samples) {
  double sum = 0;
  const std::size_t from = samples.size() / 4;
  for (std::size_t i = from; i < samples.size(); ++i) sum += double{samples[i]} * samples[i];
  return std::sqrt(2 * sum / static_cast<double>(samples.size() - from));
}

double decibels(double ratio) {
  return 20 * std::log10(ratio);
}

const std::uint32_t kRates[] = {8000, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 192000};

TEST(StreamResampler, TheOutputRateIsPassedOnUnchanged) {
  const std::vector<float> input = sine(440, kOut, 1000, 0.5);
  EXPECT_EQ(run(kOut, input, {1, 7, 300}), input);
}

TEST(StreamResampler, BlocksOfAnyLengthGiveWhatOneBlockGives) {
  std::mt19937 engine(7);
  std::uniform_real_distribution<float> value(-1, 1);
  std::vector<float> input(20000);
  for (float& v : input) v = value(engine);
  for (std::uint32_t rate : kRates) {
    const std::vector<float> whole = run(rate, input, {input.size()});
    EXPECT_EQ(run(rate, input, {1, 2, 3, 1024, 333, 7}), whole) << rate;
    // Every input sample accounted for: output sample n exists once input n * in / out has come.
    const auto expected =
        static_cast<std::size_t>(std::ceil(static_cast<double>(input.size()) * kOut / rate - 1e-9));
    EXPECT_EQ(whole.size(), expected) << rate;
  }
}

TEST(StreamResampler, ToneBelowTheOutputsBandKeepsItsLevel) {
  for (std::uint32_t rate : kRates) {
    for (double frequency : {100.0, 1000.0, std::min(rate, kOut) * 0.35}) {
      const std::vector<float> out = run(rate, sine(frequency, rate, rate, 0.5), {1024});
      EXPECT_NEAR(decibels(amplitudeOf(out) / 0.5), 0, 0.1)
          << rate << " Hz, " << frequency << " Hz";
    }
  }
}

TEST(StreamResampler, ToneAboveTheOutputsBandIsRemovedNotFoldedBack) {
  for (std::uint32_t rate : {32000u, 44100u, 48000u, 96000u, 192000u}) {
    for (double frequency : {13500.0, 15000.0}) {
      if (frequency >= rate / 2.0) continue;
      const std::vector<float> out = run(rate, sine(frequency, rate, rate, 0.5), {1024});
      EXPECT_LT(decibels(amplitudeOf(out) / 0.5), -60) << rate << " Hz, " << frequency << " Hz";
    }
  }
}

// Anything that would fold back from 12.5 kHz up, swept in steps narrower than the stop band's
// lobes (about 750 Hz at each of these rates): whatever comes out is the folded tone. A tenth of a
// second per tone is enough for its level, and keeps the sweep quick in sanitiser builds.
TEST(StreamResampler, NothingFoldsBackFromTwelveAndAHalfKilohertzUp) {
  for (std::uint32_t rate : {44100u, 48000u, 96000u}) {
    double worst = -400;
    double worstAt = 0;
    for (double frequency = 12500; frequency < rate / 2.0;
         frequency += frequency < 24000 ? 125 : 2000) {
      const std::vector<float> out = run(rate, sine(frequency, rate, rate / 10, 0.5), {1024});
      const double level = decibels(amplitudeOf(out) / 0.5);
      if (level > worst) {
        worst = level;
        worstAt = frequency;
      }
    }
    EXPECT_LT(worst, -60) << rate << " Hz, worst at " << worstAt << " Hz";
  }
}

TEST(StreamResampler, TheTopOfThePassBandDroopsLessThanHalfADecibel) {
  for (std::uint32_t rate : {32000u, 44100u, 48000u, 88200u, 96000u, 192000u}) {
    for (double frequency : {9000.0, 10000.0}) {
      const std::vector<float> out = run(rate, sine(frequency, rate, rate / 4, 0.5), {1024});
      const double level = decibels(amplitudeOf(out) / 0.5);
      EXPECT_GT(level, -0.5) << rate << " Hz, " << frequency << " Hz";
      EXPECT_LT(level, 0.1) << rate << " Hz, " << frequency << " Hz";
    }
  }
}

// The lag of a 200 Hz tone's phase, in input samples: output sample n holds the input at
// n * rate / kOut - delay.
double measuredDelay(std::uint32_t rate) {
  constexpr double frequency = 200;
  const std::vector<float> out = run(rate, sine(frequency, rate, rate, 0.5), {1024});
  double inPhase = 0;
  double quadrature = 0;
  for (std::size_t n = out.size() / 4; n < out.size(); ++n) {
    const double angle = 2 * std::numbers::pi * frequency * static_cast<double>(n) / kOut;
    inPhase += out[n] * std::sin(angle);
    quadrature += out[n] * std::cos(angle);
  }
  const double lag = std::atan2(-quadrature, inPhase);
  return lag / (2 * std::numbers::pi * frequency) * rate;
}

TEST(StreamResampler, DelayIsWhatItSaysAndAtMostFortySamplesAtFortyEightKilohertz) {
  for (std::uint32_t rate : kRates) {
    StreamResampler resampler(rate, kOut);
    const double delay = measuredDelay(rate);
    EXPECT_NEAR(delay, resampler.delayInInputSamples(), 0.05) << rate << " Hz";
    // Brought down to 24000 Hz, the same time at every rate: 40 input samples at 48000 Hz.
    // Brought up, the filter is cut at the input's Nyquist frequency and spans more time.
    if (rate > kOut) {
      EXPECT_LE(delay / rate, 40.0 / 48000) << rate << " Hz";
    }
  }
  EXPECT_EQ(StreamResampler(kOut, kOut).delayInInputSamples(), 0.0);
}

// Every variant of the filter's loop built into this binary and run by this CPU gives the
// reference's bits, in blocks of any length.
class StreamResamplerVariant : public testing::TestWithParam<VectorVariant> {
 protected:
  void SetUp() override {
    const std::span<const VectorVariant> built = builtVariants();
    if (std::find(built.begin(), built.end(), GetParam()) == built.end()) {
      GTEST_SKIP() << variantName(GetParam()) << " is not built into this binary";
    }
    if (!cpuRuns(GetParam())) GTEST_SKIP() << "this CPU does not run " << variantName(GetParam());
  }
};

TEST_P(StreamResamplerVariant, GivesTheReferencesBits) {
  std::mt19937 engine(11);
  std::uniform_real_distribution<float> value(-1, 1);
  std::vector<float> input(5000);
  for (float& v : input) v = value(engine);
  // Values whose products and sums round differently when fused or reordered.
  input[100] = 3.0e-39f;
  input[101] = 1.0e30f;
  input[102] = -1.0e30f;
  for (std::uint32_t rate : kRates) {
    if (rate == kOut) continue;
    StreamResampler resampler(GetParam(), rate, kOut);
    const std::vector<float> expected = reference::streamResample(resampler, kOut, input);
    ASSERT_EQ(run(resampler, input, {1, 500, 17, 4096}), expected) << rate << " Hz";
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, StreamResamplerVariant,
                         testing::Values(VectorVariant::baseline, VectorVariant::avx2,
                                         VectorVariant::x86_64_v4),
                         [](const testing::TestParamInfo<VectorVariant>& info) {
                           std::string name = variantName(info.param);
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace sac::audio
