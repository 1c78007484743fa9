#include "audio/stream_resampler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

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

// The whole input through one resampler in blocks of the given lengths (cycled).
std::vector<float> run(std::uint32_t rate, const std::vector<float>& input,
                       const std::vector<std::size_t>& blocks) {
  StreamResampler resampler(rate, kOut);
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

}  // namespace
}  // namespace sac::audio
