/*
 * Pins the arithmetic of both downmix functions: channels are added in order starting from +0, and
 * the sum is multiplied by the rounded reciprocal of the channel or buffer count. Float addition
 * depends on order, so several expected values hold for that exact sequence of operations. Two
 * helpers allocate the mix, whose size tells the functions how many frames to produce, and return
 * it for comparison.
 */
#include "audio/downmix.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "audio_test_support.hpp"

namespace sac::audio {
namespace {

using test::sameFloats;
using test::viewOf;

// The sample count should be a multiple of channels, as a trailing partial frame is dropped by the
// division; channels must not be zero.
std::vector<float> interleaved(const std::vector<float>& samples, std::int64_t channels) {
  std::vector<float> mix(samples.size() / static_cast<std::size_t>(channels));
  downmixInterleaved(mix, samples.data(), channels);
  return mix;
}

TEST(InterleavedDownmix, StereoFramesAreSummedThenHalved) {
  EXPECT_EQ(interleaved({0.5f, 0.25f, -1.0f, 1.0f, 0.1f, 0.2f}, 2),
            (std::vector<float>{0.375f, 0.0f, 0.15f}));
}

TEST(InterleavedDownmix, ChannelsAreSummedInOrderFromZero) {
  // In order, 1 is lost against 1e8 before -1e8 cancels it; any other order keeps it.
  EXPECT_EQ(interleaved({1e8f, 1.0f, -1e8f}, 3), (std::vector<float>{0.0f}));
  // Starting from +0 turns an all-negative-zero frame into +0.
  EXPECT_TRUE(sameFloats(interleaved({-0.0f, -0.0f}, 2), {0.0f}));
}

// The product rounds twice, once for 1/3 and once for the multiplication, while a division rounds
// once. The hexadecimal literals fix the exact bits that make the results differ.
TEST(InterleavedDownmix, ScalesByTheRoundedReciprocalNotByDivision) {
  const float a = -0x1.53e0cp-3f, b = 0x1.fd1e04p-1f, c = 0x1.c3398p-2f;
  const float sum = ((0.0f + a) + b) + c;
  ASSERT_NE(sum * (1.0f / 3.0f), sum / 3.0f);  // the frame is one where the two differ
  EXPECT_EQ(interleaved({a, b, c}, 3), (std::vector<float>{sum * (1.0f / 3.0f)}));
}

TEST(InterleavedDownmix, CommonChannelCountsMatchTheGeneralRule) {
  // Nine frames are one more than a multiple of 4 or 8, so a loop of either width has a frame left
  // over.
  for (std::int64_t channels : {1, 2, 3, 4, 5, 6, 7, 8, 9}) {
    std::vector<float> samples(static_cast<std::size_t>(channels) * 9);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.1f * static_cast<float>(i) - 1;
    const float weight = 1.0f / static_cast<float>(channels);
    std::vector<float> expected;
    for (std::size_t f = 0; f < 9; ++f) {
      float sum = 0.0f;
      for (std::int64_t c = 0; c < channels; ++c) sum = sum + samples[f * channels + c];
      expected.push_back(sum * weight);
    }
    EXPECT_TRUE(sameFloats(interleaved(samples, channels), expected)) << channels << " channels";
  }
}

// The frame count is passed separately because buffers may be shorter or longer than the mix.
std::vector<float> nonInterleaved(std::size_t frames, const std::vector<BufferView>& buffers) {
  std::vector<float> mix(frames);
  downmixNonInterleaved(mix, buffers);
  return mix;
}

// The third frame has only the left sample, yet it is still halved: 0.1 becomes 0.05.
TEST(NonInterleavedDownmix, ShorterBufferLeavesLaterFramesToTheOthersStillHalved) {
  const std::vector<float> left{0.5f, -1.0f, 0.1f}, right{0.25f, 1.0f};
  EXPECT_EQ(nonInterleaved(3, {viewOf(left), viewOf(right)}),
            (std::vector<float>{0.375f, 0.0f, 0.05f}));
}

TEST(NonInterleavedDownmix, BufferWithoutDataCountsButAddsNothing) {
  const std::vector<float> left{0.5f, -0.25f};
  // Both positions of the empty buffer are tried, so neither the first nor a later one may be
  // dropped from the count.
  EXPECT_EQ(nonInterleaved(2, {viewOf(left), BufferView{8, nullptr}}),
            (std::vector<float>{0.25f, -0.125f}));
  EXPECT_EQ(nonInterleaved(2, {BufferView{8, nullptr}, viewOf(left)}),
            (std::vector<float>{0.25f, -0.125f}));
}

// Ten bytes hold two whole floats and half of a third. The storage does contain 0.75 there, but
// the stated size rules it out.
TEST(NonInterleavedDownmix, PartialSampleBytesAreIgnored) {
  const std::vector<float> samples{0.5f, 0.25f, 0.75f};
  EXPECT_EQ(nonInterleaved(3, {BufferView{10, samples.data()}}),
            (std::vector<float>{0.5f, 0.25f, 0.0f}));
}

TEST(NonInterleavedDownmix, EmptyListLeavesZeros) {
  EXPECT_EQ(nonInterleaved(3, {}), (std::vector<float>{0.0f, 0.0f, 0.0f}));
}

TEST(NonInterleavedDownmix, NonFiniteSamplesPassThroughTheSum) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> a{inf, inf}, b{-inf, 1.0f};
  const std::vector<float> mix = nonInterleaved(2, {viewOf(a), viewOf(b)});
  // Infinity plus minus infinity is not-a-number, which never compares equal to itself, so this
  // needs isnan rather than EXPECT_EQ.
  EXPECT_TRUE(std::isnan(mix[0]));
  EXPECT_EQ(mix[1], inf);
}

}  // namespace
}  // namespace sac::audio
