/*
 * Checks the linear resampler in two parts: how many samples it gives, and their exact values. The
 * length is inputLength * 24000 / sourceRate cut to a whole number, or zero when the rate is
 * unusable or the result too long. Sample i is read at position i * sourceRate / 24000 and
 * interpolated between the input sample there and the next, with the last one standing in for a
 * missing neighbour. Values are compared bit for bit, so the order of the float operations
 * matters.
 */
#include "audio/resample.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "audio/stream_format.hpp"
#include "audio_test_support.hpp"

namespace sac::audio {
namespace {

using test::rate24k;
using test::sameFloats;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Both lengths count samples, not bytes.
struct LengthCase {
  double sourceRate;
  std::int64_t inputLength;
  std::int64_t outputLength;
  friend void PrintTo(const LengthCase& c, std::ostream* os) {
    *os << c.inputLength << " samples at " << c.sourceRate;
  }
};

class ResampledLengthTest : public testing::TestWithParam<LengthCase> {};

TEST_P(ResampledLengthTest, MatchesTheTruncatedQuotient) {
  const LengthCase& c = GetParam();
  EXPECT_EQ(resampledLength(c.inputLength, c.sourceRate, rate24k), c.outputLength);
  const std::vector<float> input(static_cast<std::size_t>(c.inputLength), 0.25f);
  // Checks that the resampler really produces the length that resampledLength announces.
  EXPECT_EQ(resample(input, c.sourceRate, rate24k).size(), c.outputLength);
}

// 441 samples at 16000 Hz give 661.5, cut to 661. At 96000 Hz three samples give 0.75 and so
// nothing, while four give exactly one. A rate of 24000.001 already costs a sample: 1024 becomes
// 1023.
INSTANTIATE_TEST_SUITE_P(CommonRates, ResampledLengthTest,
                         testing::Values(LengthCase{8000, 1024, 3072}, LengthCase{8000, 441, 1323},
                                         LengthCase{16000, 1024, 1536}, LengthCase{16000, 441, 661},
                                         LengthCase{22050, 1024, 1114}, LengthCase{22050, 441, 480},
                                         LengthCase{32000, 1024, 768}, LengthCase{32000, 441, 330},
                                         LengthCase{44100, 1024, 557}, LengthCase{44100, 441, 240},
                                         LengthCase{48000, 1024, 512}, LengthCase{48000, 441, 220},
                                         LengthCase{96000, 1024, 256}, LengthCase{96000, 441, 110},
                                         LengthCase{24000.001, 1024, 1023},
                                         LengthCase{24000, 1024, 1024}, LengthCase{48000, 1, 0},
                                         LengthCase{96000, 3, 0}, LengthCase{96000, 4, 1}));

// Rates that leave no usable output length give the empty array.
INSTANTIATE_TEST_SUITE_P(
    RatesWithoutOutput, ResampledLengthTest,
    testing::Values(
        LengthCase{0.0, 1024, 0}, LengthCase{-0.0, 1024, 0},
        LengthCase{std::numeric_limits<double>::quiet_NaN(), 1024, 0}, LengthCase{-48000, 1024, 0},
        LengthCase{std::numeric_limits<double>::infinity(), 1024, 0},
        LengthCase{-std::numeric_limits<double>::infinity(), 1024, 0}, LengthCase{1e-300, 1024, 0},
        LengthCase{std::numeric_limits<double>::denorm_min(), 1, 0}, LengthCase{48000, 0, 0}));

// The comparison has no tolerance: a rate off by a thousandth still goes through interpolation.
TEST(RateTest, OnlyExactlyTheOutputRateSkipsResampling) {
  EXPECT_TRUE(isAtOutputRate(24000.0, rate24k));
  for (double rate :
       {24000.001, 23999.999, 48000.0, 0.0, -24000.0, std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(isAtOutputRate(rate, rate24k)) << rate;
  }
}

TEST(ResampledLength, IsCappedAtTheLongestArray) {
  constexpr double cap = static_cast<double>(maxSamplesPerArray);
  // At this rate one input sample stretches to exactly the longest array.
  EXPECT_EQ(resampledLength(1, rate24k / cap, rate24k), maxSamplesPerArray);
  // Twice the limit gives zero instead of being cut down to the limit, so too long a result is
  // dropped whole.
  EXPECT_EQ(resampledLength(2, rate24k / cap, rate24k), 0);
  EXPECT_EQ(resampledLength(maxSamplesPerArray, rate24k, rate24k), maxSamplesPerArray);
  // The limit also holds at the output rate, where the samples would merely be copied.
  EXPECT_EQ(resampledLength(maxSamplesPerArray + 1, rate24k, rate24k), 0);
}

struct ValuesCase {
  const char* name;
  double sourceRate;
  std::vector<float> input;
  std::vector<float> expected;
  friend void PrintTo(const ValuesCase& c, std::ostream* os) { *os << c.name; }
};

class ResampleValuesTest : public testing::TestWithParam<ValuesCase> {};

TEST_P(ResampleValuesTest, GivesTheInterpolatedSamples) {
  const ValuesCase& c = GetParam();
  const std::vector<float> output = resample(c.input, c.sourceRate, rate24k);
  // sameFloats treats not-a-number values as equal but tells -0 from +0. It returns a plain bool,
  // so the output is printed to make a failure readable.
  EXPECT_TRUE(sameFloats(output, c.expected)) << testing::PrintToString(output);
}

// At 12000 Hz the positions are 0, 0.5, 1 and 1.5, and the last two both give 0.75 because the
// neighbour is held at the final sample. In the two-thirds case index 2 lies at 4/3: (0 - 1) *
// 0.33333334 + 1 is 0.66666663, one bit below the value at index 1. A repeated infinite last
// sample gives infinity minus infinity, hence not-a-number.
INSTANTIATE_TEST_SUITE_P(
    Examples, ResampleValuesTest,
    testing::Values(
        ValuesCase{"sameRateCopies", 24000, {0.1f, -0.7f, 0.3f}, {0.1f, -0.7f, 0.3f}},
        ValuesCase{"halfTakesEverySecond", 48000, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, {0.1f, 0.3f}},
        ValuesCase{"oneSampleAtDoubleRateGivesNothing", 48000, {0.5f}, {}},
        ValuesCase{
            "doubleRepeatsTheLastSample", 12000, {0.25f, 0.75f}, {0.25f, 0.5f, 0.75f, 0.75f}},
        ValuesCase{
            "thirdRoundsFracToFloat",
            8000,
            {0.0f, 1.0f},
            {0.0f, 0.3333333432674407958984375f, 0.666666686534881591796875f, 1.0f, 1.0f, 1.0f}},
        ValuesCase{"twoThirdsDiffersInTheLastBit",
                   16000,
                   {0.0f, 1.0f, 0.0f, -1.0f},
                   {0.0f, 0.666666686534881591796875f, 0.66666662693023681640625f, 0.0f,
                    -0.666666686534881591796875f, -1.0f}},
        // A zero frac still multiplies the difference, so a non-finite neighbour shows through.
        ValuesCase{"notANumberNeighbourAtZeroFrac", 48000, {0.5f, nan, 0.25f, 0.5f}, {nan, 0.25f}},
        ValuesCase{"infiniteNeighbourAtZeroFrac", 48000, {0.5f, inf, 0.25f, 0.5f}, {nan, 0.25f}},
        ValuesCase{"infiniteLastSampleRepeated", 12000, {0.25f, inf}, {nan, inf, nan, nan}},
        ValuesCase{"infiniteCurrentSample", 16000, {inf, 0.5f}, {nan, nan, 0.5f}}),
    [](const testing::TestParamInfo<ValuesCase>& info) { return info.param.name; });

TEST(Resample, PositionsAreComputedFromTheIndexNotAccumulated) {
  // At 22050 Hz an accumulated position drifts from i * ratio within a few hundred steps.
  const double ratio = 22050.0 / 24000.0;
  std::vector<float> input(2048);
  // Steps of 0.125 are exact in a float, and neighbouring samples always differ, so reading from a
  // wrong position changes the result.
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(i % 7) * 0.125f;
  const std::vector<float> output = resample(input, 22050, rate24k);
  // 2048 * 24000 / 22050 is about 2229.1.
  ASSERT_EQ(output.size(), 2229u);
  double accumulated = 0;
  bool drifted = false;
  // The running sum serves only to show that it departs from the product; the expected values use
  // the product.
  for (std::size_t i = 0; i < output.size(); ++i, accumulated += ratio) {
    const double position = static_cast<double>(i) * ratio;
    drifted = drifted || accumulated != position;
    const auto i0 = static_cast<std::size_t>(position);
    // Near the end of the input i0 + 1 can pass the last index, so it is held there.
    const std::size_t i1 = std::min(i0 + 1, input.size() - 1);
    const float frac = static_cast<float>(position - static_cast<double>(i0));
    // Exact equality needs this same form: the difference times frac, then the current sample
    // added, with frac narrowed to float beforehand.
    ASSERT_EQ(output[i], (input[i1] - input[i0]) * frac + input[i0]) << i;
  }
  ASSERT_TRUE(drifted);  // the rate is one where the two ways differ
}

}  // namespace
}  // namespace sac::audio
