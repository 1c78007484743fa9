/*
 * Pins the step from float to PCM16: values are clamped to full scale, positive ones scaled by
 * 32767 and negative ones by 32768, and the fraction is cut off toward zero. Not-a-number gives
 * 32767. One table drives both the single-sample function and the array function, so the two have
 * to agree.
 */
#include "audio/quantise.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "audio_test_support.hpp"

namespace sac::audio {
namespace {

using test::pcmBytes;

struct QuantiseCase {
  const char* name;
  float input;
  int expected;
  friend void PrintTo(const QuantiseCase& c, std::ostream* os) { *os << c.name; }
};

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

class QuantiseTest : public testing::TestWithParam<QuantiseCase> {};

TEST_P(QuantiseTest, GivesTheTruncatedScaledValueInLittleEndianBytes) {
  const QuantiseCase& c = GetParam();
  // The number is checked first and then its bytes, which separates a scaling error from one in
  // byte order.
  EXPECT_EQ(quantiseSample(c.input), c.expected);
  EXPECT_EQ(quantise(std::vector<float>{c.input}), pcmBytes({c.expected}));
}

// 0.99999 * 32767 is about 32766.67 and gives 32766, where rounding would give 32767. On the
// negative side -0.5 * 32768 is exactly -16384, while a scale of 32767 would give -16383.
INSTANTIATE_TEST_SUITE_P(
    Values, QuantiseTest,
    testing::Values(QuantiseCase{"one", 1.0f, 32767}, QuantiseCase{"two", 2.0f, 32767},
                    QuantiseCase{"minusOne", -1.0f, -32768},
                    QuantiseCase{"minusThree", -3.0f, -32768}, QuantiseCase{"half", 0.5f, 16383},
                    QuantiseCase{"minusHalf", -0.5f, -16384}, QuantiseCase{"quarter", 0.25f, 8191},
                    QuantiseCase{"minusQuarter", -0.25f, -8192},
                    QuantiseCase{"almostOne", 0.99999f, 32766},
                    QuantiseCase{"almostMinusOne", -0.99999f, -32767},
                    QuantiseCase{"tiny", 0.00001f, 0}, QuantiseCase{"minusTiny", -0.00001f, 0},
                    QuantiseCase{"negativeZero", -0.0f, 0}, QuantiseCase{"notANumber", nan, 32767},
                    QuantiseCase{"infinity", inf, 32767},
                    QuantiseCase{"minusInfinity", -inf, -32768}),
    [](const testing::TestParamInfo<QuantiseCase>& info) { return info.param.name; });

TEST(QuantiseBytes, AreLeastSignificantFirstInSampleOrder) {
  // 16383 is 0x3FFF and is stored as FF 3F; -32768 is 0x8000 and is stored as 00 80.
  const std::vector<std::uint8_t> expected{0xFF, 0x3F, 0x00, 0x80, 0x00, 0x00};
  EXPECT_EQ(quantise(std::vector<float>{0.5f, -inf, 0.0f}), expected);
}

TEST(QuantiseBytes, EmptyInputGivesNoBytes) {
  EXPECT_TRUE(quantise({}).empty());
}

}  // namespace
}  // namespace sac::audio
