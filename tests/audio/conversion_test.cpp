/*
 * Describes capture buffers as format, frame count and buffer list, and checks the mono PCM16
 * bytes that come back at an output rate of 24000 Hz. A disengaged optional means the buffer was
 * refused; an engaged one holding an empty vector means it was accepted but resampled to nothing,
 * and the tests keep the two apart. Refusals and chunk lengths run as parameter tables, while the
 * single tests compare exact bytes for downmix, layout and resampling. The named stereo constants
 * are shared by the table and the single tests, so changing them moves both.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "audio/mono_pcm16.hpp"
#include "audio/quantise.hpp"
#include "audio_test_support.hpp"

namespace sac::audio {
namespace {

using test::floatFormat;
using test::pcmBytes;
using test::rate24k;
using test::viewOf;

using Chunk = std::optional<std::vector<std::uint8_t>>;

// Fixes the output rate, so a test format at 24000 Hz skips resampling and its result shows
// downmix and quantisation alone.
Chunk convert(const StreamFormat& format, std::int64_t frames,
              const std::vector<BufferView>& buffers) {
  return convertToMonoPcm16(format, frames, buffers, rate24k);
}

// Three frames of two channels make six floats, or 24 bytes. The literal sizes 24 and 23 used
// below depend on that count.
const std::vector<float> stereoFrames{0.5f, 0.25f, -1.0f, 1.0f, 0.1f, 0.2f};

struct RefusedCase {
  const char* name;
  StreamFormat format;
  std::int64_t frames;
  std::vector<BufferView> buffers;
  // GoogleTest finds this by argument-dependent lookup and prints the case name in failure
  // messages.
  friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedBufferTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedBufferTest, GivesNoResult) {
  const RefusedCase& c = GetParam();
  EXPECT_EQ(convert(c.format, c.frames, c.buffers), std::nullopt);
}

// Like the two helpers after it, this starts from the stereo format that converts successfully
// below and changes one field, so a refusal can be traced to that field.
StreamFormat withFormatId(std::uint32_t id) {
  StreamFormat format = floatFormat(24000, 2, false);
  format.formatId = id;
  return format;
}

StreamFormat withBits(std::uint32_t bits) {
  StreamFormat format = floatFormat(24000, 2, false);
  format.bitsPerChannel = bits;
  return format;
}

// The starting format is interleaved, so the float flag is the only one that clearing the field
// removes.
StreamFormat integerFormat() {
  StreamFormat format = floatFormat(24000, 2, false);
  format.formatFlags = 0;
  return format;
}

// viewOf passes a pointer into stereoFrames, and namespace-scope objects in one file are built in
// order of definition, so the vector has to stay above this line.
const BufferView stereoView = viewOf(stereoFrames);
const StreamFormat stereo = floatFormat(24000, 2, false);
const StreamFormat anyLayoutNonInterleaved = floatFormat(24000, 2, true);

// An interleaved buffer needs frames * channels * 4 bytes: 3 * 2 * 4 is 24, so 23 is refused. A
// first buffer without data is refused even though a usable one follows it. The frame cap is tried
// with an empty non-interleaved list, which is accepted at 3 frames, leaving the count as the
// reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedBufferTest,
    testing::Values(
        RefusedCase{"notLinearPcm", withFormatId(0x61616320), 3, {stereoView}},
        RefusedCase{"integerPcm", integerFormat(), 3, {stereoView}},
        RefusedCase{"sixteenBits", withBits(16), 3, {stereoView}},
        RefusedCase{"sixtyFourBitFloat", withBits(64), 3, {stereoView}},
        RefusedCase{"zeroFrames", stereo, 0, {stereoView}},
        RefusedCase{"negativeFrames", stereo, -1, {stereoView}},
        RefusedCase{"interleavedEmptyList", stereo, 3, {}},
        RefusedCase{
            "interleavedFirstWithoutData", stereo, 3, {BufferView{24, nullptr}, stereoView}},
        RefusedCase{"interleavedOneByteShort", stereo, 3, {BufferView{23, stereoFrames.data()}}},
        // Frame counts no real buffer has, and byte counts beyond the 64-bit range.
        RefusedCase{"framesAboveTheCap", anyLayoutNonInterleaved, maxSamplesPerArray + 1, {}},
        RefusedCase{"interleavedSizeBeyond64Bits",
                    floatFormat(24000, std::numeric_limits<std::uint32_t>::max(), false),
                    std::numeric_limits<std::int64_t>::max(),
                    {stereoView}}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// 0.5 * 32767 is 16383.5 and 0.25 * 32767 is 8191.75, both cut to whole numbers, while 2.0 is
// clamped to 32767. With one channel the two layouts hold the same bytes.
TEST(Conversion, MonoAtTheOutputRateIsEachSampleQuantisedInEitherLayout) {
  const std::vector<float> samples{0.5f, -1.0f, 0.25f, 2.0f};
  const std::vector<std::uint8_t> expected = pcmBytes({16383, -32768, 8191, 32767});
  EXPECT_EQ(convert(floatFormat(24000, 1, false), 4, {viewOf(samples)}), expected);
  EXPECT_EQ(convert(floatFormat(24000, 1, true), 4, {viewOf(samples)}), expected);
}

TEST(Conversion, InterleavedStereoIsDownmixedThenQuantised) {
  EXPECT_EQ(convert(stereo, 3, {stereoView}), quantise(std::vector<float>{0.375f, 0.0f, 0.15f}));
}

// The second buffer is full of ones, so mixing it in would change the bytes. Three mono samples of
// two bytes give the size of 6.
TEST(Conversion, InterleavedExactSizeConvertsAndLaterBuffersAreIgnored) {
  const std::vector<float> other{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  const BufferView exact{24, stereoFrames.data()};
  const Chunk alone = convert(stereo, 3, {exact});
  ASSERT_TRUE(alone.has_value());
  EXPECT_EQ(alone->size(), 6u);
  EXPECT_EQ(convert(stereo, 3, {exact, viewOf(other)}), alone);
}

// Two samples must come out as two frames, which also keeps zero from being used as a divisor.
TEST(Conversion, InterleavedZeroChannelsCountsAsOne) {
  const std::vector<float> samples{0.5f, -0.5f};
  EXPECT_EQ(convert(floatFormat(24000, 0, false), 2, {viewOf(samples)}), pcmBytes({16383, -16384}));
}

// The same empty list is refused when the format is interleaved.
TEST(Conversion, NonInterleavedEmptyListGivesSilenceNotNoResult) {
  EXPECT_EQ(convert(anyLayoutNonInterleaved, 3, {}), pcmBytes({0, 0, 0}));
}

// The average is taken over the buffers supplied, here one; dividing by the declared 7 would give
// much smaller values.
TEST(Conversion, NonInterleavedChannelCountPlaysNoPart) {
  const std::vector<float> samples{0.5f, -0.5f};
  EXPECT_EQ(convert(floatFormat(24000, 7, true), 2, {viewOf(samples)}), pcmBytes({16383, -16384}));
}

// The expected size is in bytes, two per output sample: 1024 frames at 48000 Hz become 512 samples
// and 1024 bytes.
struct LengthCase {
  double sampleRate;
  std::int64_t frames;
  std::size_t chunkBytes;
  friend void PrintTo(const LengthCase& c, std::ostream* os) {
    *os << c.frames << " frames at " << c.sampleRate;
  }
};

class ChunkLengthTest : public testing::TestWithParam<LengthCase> {};

// The samples are constant because only the length is compared.
TEST_P(ChunkLengthTest, HoldsTwoBytesPerResampledSample) {
  const LengthCase& c = GetParam();
  const std::vector<float> samples(static_cast<std::size_t>(c.frames), 0.5f);
  const Chunk chunk = convert(floatFormat(c.sampleRate, 1, false), c.frames, {viewOf(samples)});
  ASSERT_TRUE(chunk.has_value());
  EXPECT_EQ(chunk->size(), c.chunkBytes);
}

// Rates that leave no output length give an empty chunk: a result with nothing to write.
INSTANTIATE_TEST_SUITE_P(
    Rates, ChunkLengthTest,
    testing::Values(LengthCase{48000, 1024, 1024}, LengthCase{48000, 1, 0},
                    LengthCase{44100, 441, 480}, LengthCase{44100, 1024, 1114},
                    LengthCase{24000.0, 1024, 2048}, LengthCase{24000.001, 1024, 2046},
                    LengthCase{0.0, 16, 0}, LengthCase{-0.0, 16, 0},
                    LengthCase{std::numeric_limits<double>::quiet_NaN(), 16, 0},
                    LengthCase{-44100, 16, 0}, LengthCase{1e-300, 16, 0}));

// The rate ratio is 2, so the output reads positions 0 and 2, which hold 0.5 and 0.25.
TEST(Conversion, ResampledSamplesAreQuantised) {
  const std::vector<float> samples{0.5f, -1.0f, 0.25f, 1.0f};
  EXPECT_EQ(convert(floatFormat(48000, 1, false), 4, {viewOf(samples)}), pcmBytes({16383, 8191}));
}

}  // namespace
}  // namespace sac::audio
