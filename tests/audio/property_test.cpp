// Random buffers through the vectorised code and through the plain scalar reference: the results
// must be identical, bit for bit. Every variant of the hot loops that this build carries and this
// CPU runs is checked in the same run; the others are skipped with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "audio/downmix.hpp"
#include "audio/mono_pcm16.hpp"
#include "audio/quantise.hpp"
#include "audio/resample.hpp"
#include "audio/vector_variants.hpp"
#include "audio_test_support.hpp"
#include "scalar_reference.hpp"

namespace sac::audio {
namespace {

using test::floatFormat;
using test::rate24k;
using test::sameFloats;

// All draws come from one engine with a fixed seed, so a failing round can be repeated with the
// same standard library. Adding, removing or reordering a draw changes the values of those after
// it in the same test.
class RandomAudio {
 public:
  explicit RandomAudio(std::uint32_t seed) : engine_(seed) {}

  // Mostly ordinary samples, some beyond full scale, and now and then a value at an edge of the
  // rules: infinities, not-a-number, signed zeros, subnormals, the clamp limits.
  float sample() {
    static constexpr float edges[] = {std::numeric_limits<float>::quiet_NaN(),
                                      std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(),
                                      -0.0f,
                                      0.0f,
                                      1.0f,
                                      -1.0f,
                                      0x1.fffffep-1f,  // just below 1
                                      -0x1.fffffep-1f,
                                      std::numeric_limits<float>::denorm_min(),
                                      std::numeric_limits<float>::max(),
                                      -std::numeric_limits<float>::max()};
    // Both bounds of uniform are inclusive: 0 to 99 below 3 is three draws in a hundred, and the
    // highest index has to be the size minus one.
    if (uniform(0, 99) < 3) return edges[uniform(0, std::size(edges) - 1)];
    return std::uniform_real_distribution<float>(-1.5f, 1.5f)(engine_);
  }

  std::vector<float> samples(std::size_t count) {
    std::vector<float> values(count);
    for (float& value : values) value = sample();
    return values;
  }

  std::int64_t uniform(std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>(low, high)(engine_);
  }

  // The table holds 24000 itself, where resampling is skipped, and neighbours such as 24000.001
  // and 23999.999, where it must not be.
  double rate() {
    static constexpr double common[] = {24000,  48000, 44100,    16000,    8000,
                                        22050,  96000, 32000,    12000,    24000.001,
                                        192000, 11025, 12345.67, 23999.999};
    // About a quarter of the draws leave the table, so ratios that nobody listed are tried too.
    if (uniform(0, 3) == 0) return std::uniform_real_distribution<double>(4000, 200000)(engine_);
    return common[uniform(0, std::size(common) - 1)];
  }

 private:
  std::mt19937 engine_;
};

// Copies the viewed bytes into an owned vector so that they compare directly with the reference. A
// disengaged result stays disengaged, which keeps a refusal distinct from an empty chunk.
std::optional<std::vector<std::uint8_t>> asBytes(std::optional<std::span<const std::uint8_t>> pcm) {
  if (!pcm) return std::nullopt;
  return std::vector<std::uint8_t>(pcm->begin(), pcm->end());
}

// The float conversion's samples through the quantiser: the bytes the whole conversion must give.
std::optional<std::vector<std::uint8_t>> quantised(VectorVariant variant,
                                                   std::optional<std::span<const float>> mono) {
  // Passing the refusal on makes it match only a reference that also refused.
  if (!mono) return std::nullopt;
  return quantise(variant, *mono);
}

// Frame counts around the vector widths as well as longer runs.
std::int64_t frameCount(RandomAudio& random) {
  // Half of the draws stay within 1 to 20, where leftover frames make up much or all of the work;
  // one even range up to 3000 would seldom reach them. Zero is left out because such buffers are
  // refused.
  return random.uniform(0, 1) ? random.uniform(1, 20) : random.uniform(21, 3000);
}

// The parameter is the loop variant under test. Each test seeds its generator with a constant, so
// the variants are given the same random buffers.
class Property : public testing::TestWithParam<VectorVariant> {
 protected:
  // Skipping here keeps the test body from running, so code for instructions this CPU lacks is not
  // called. The build is checked first, which gives an absent variant its own message.
  void SetUp() override {
    const std::span<const VectorVariant> built = builtVariants();
    if (std::find(built.begin(), built.end(), GetParam()) == built.end()) {
      GTEST_SKIP() << variantName(GetParam()) << " is not built into this binary";
    }
    if (!cpuRuns(GetParam())) {
      GTEST_SKIP() << "this CPU does not run " << variantName(GetParam());
    }
  }
  VectorVariant variant() const { return GetParam(); }
};

// The kept-storage converter lives across all rounds of a test, so each conversion reuses what
// the one before it left: longer, shorter, other channel counts and rates.
TEST_P(Property, InterleavedConversionMatchesTheScalarRule) {
  RandomAudio random(1);
  MonoPcm16Converter converter(variant());
  MonoFloatConverter floats(variant());
  for (int round = 0; round < 400; ++round) {
    const auto channels = static_cast<std::uint32_t>(random.uniform(0, 9));
    const std::int64_t frames = frameCount(random);
    // Zero channels count as one, so the data must be sized by the same rule: 20 frames with 0
    // channels need 20 samples, not none.
    const std::int64_t used = frames * (channels == 0 ? 1 : channels);
    const std::vector<float> data = random.samples(static_cast<std::size_t>(used));
    const std::vector<BufferView> buffers{test::viewOf(data)};
    const StreamFormat format = floatFormat(random.rate(), channels, false);

    // The downmix is compared by itself before the whole conversion, so a wrong mix is reported as
    // such and not as wrong bytes. sameFloats is needed because the data may hold not-a-number
    // values.
    std::vector<float> mix(static_cast<std::size_t>(frames));
    downmixInterleaved(variant(), mix, data.data(), channels == 0 ? 1 : channels);
    ASSERT_TRUE(sameFloats(mix, reference::downmix(format, frames, buffers)))
        << "channels " << channels << " frames " << frames;
    // One reference result serves three routes: the free function, the converter that keeps its
    // storage, and the float converter followed by the quantiser.
    const auto expected = reference::convert(format, frames, buffers, rate24k);
    ASSERT_EQ(convertToMonoPcm16(variant(), format, frames, buffers, rate24k), expected)
        << "channels " << channels << " frames " << frames << " rate " << format.sampleRate;
    ASSERT_EQ(asBytes(converter.convert(format, frames, buffers, rate24k)), expected)
        << "kept storage: "
        << "channels " << channels << " frames " << frames << " rate " << format.sampleRate;
    // Comparing after quantisation checks the float route in bytes, so the float samples
    // themselves are not compared here.
    ASSERT_EQ(quantised(variant(), floats.convert(format, frames, buffers, rate24k)), expected)
        << "mono floats: "
        << "channels " << channels << " frames " << frames << " rate " << format.sampleRate;
  }
}

TEST_P(Property, NonInterleavedConversionMatchesTheScalarRule) {
  RandomAudio random(2);
  MonoPcm16Converter converter(variant());
  MonoFloatConverter floats(variant());
  for (int round = 0; round < 400; ++round) {
    const std::int64_t frames = frameCount(random);
    // Zero buffers is a valid draw and must give silence. The count also sets the averaging
    // weight.
    const auto bufferCount = static_cast<std::size_t>(random.uniform(0, 9));
    std::vector<std::vector<float>> storage;
    std::vector<BufferView> buffers;
    for (std::size_t b = 0; b < bufferCount; ++b) {
      // Short, exact and long buffers, some with a partial sample at the end, some without data.
      const std::int64_t length = std::max<std::int64_t>(0, frames + random.uniform(-25, 3));
      // The extra sample keeps a partial one inside the allocation: for length 10 the size is at
      // most 43 bytes and the storage has 44. It also gives a length of zero a real pointer.
      storage.push_back(random.samples(static_cast<std::size_t>(length) + 1));
      const auto bytes = static_cast<std::uint32_t>(length * 4 + random.uniform(0, 3));
      // The pointer stays valid while storage grows, because moving a vector hands over its heap
      // block without copying the samples. About one buffer in ten has a size but no data.
      buffers.push_back({bytes, random.uniform(0, 9) == 0 ? nullptr : storage.back().data()});
    }
    // The channel count can stay fixed at 2, since this layout averages over the buffers instead.
    const StreamFormat format = floatFormat(random.rate(), 2, true);

    std::vector<float> mix(static_cast<std::size_t>(frames));
    downmixNonInterleaved(variant(), mix, buffers);
    ASSERT_TRUE(sameFloats(mix, reference::downmix(format, frames, buffers)))
        << "buffers " << bufferCount << " frames " << frames;
    const auto expected = reference::convert(format, frames, buffers, rate24k);
    ASSERT_EQ(convertToMonoPcm16(variant(), format, frames, buffers, rate24k), expected)
        << "buffers " << bufferCount << " frames " << frames << " rate " << format.sampleRate;
    ASSERT_EQ(asBytes(converter.convert(format, frames, buffers, rate24k)), expected)
        << "kept storage: "
        << "buffers " << bufferCount << " frames " << frames << " rate " << format.sampleRate;
    ASSERT_EQ(quantised(variant(), floats.convert(format, frames, buffers, rate24k)), expected)
        << "mono floats: "
        << "buffers " << bufferCount << " frames " << frames << " rate " << format.sampleRate;
  }
}

TEST_P(Property, ResampleAndQuantiseMatchTheScalarRule) {
  RandomAudio random(3);
  for (int round = 0; round < 400; ++round) {
    // An empty input is among the draws, and the edge values reach the interpolation without
    // passing through a downmix first.
    const std::vector<float> input =
        random.samples(static_cast<std::size_t>(random.uniform(0, 2500)));
    const double rate = random.rate();
    const std::vector<float> output = resample(variant(), input, rate, rate24k);
    ASSERT_TRUE(sameFloats(output, reference::resample(input, rate, rate24k)))
        << "length " << input.size() << " rate " << rate;
    // Both quantisers are given the same resampled output, so a mismatch here lies in quantisation
    // alone.
    ASSERT_EQ(quantise(variant(), output), reference::quantise(output));
  }
}

// The three variants are listed on every build and SetUp skips those that cannot run, so they show
// up as skipped instead of vanishing from the report.
INSTANTIATE_TEST_SUITE_P(Variants, Property,
                         testing::Values(VectorVariant::baseline, VectorVariant::avx2,
                                         VectorVariant::x86_64_v4),
                         [](const testing::TestParamInfo<VectorVariant>& info) {
                           std::string name = variantName(info.param);
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, so dashes are replaced.
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(VectorVariants, TheBestIsBuiltRunnableAndTheWidest) {
  const VectorVariant best = bestVariant();
  EXPECT_TRUE(cpuRuns(best));
  for (VectorVariant variant : builtVariants()) {
    // A variant that is built in but cannot run here does not count against the choice. The
    // comparison by number relies on the enumerators being declared from narrowest to widest; a
    // new one has to keep that order.
    if (cpuRuns(variant)) {
      EXPECT_GE(static_cast<int>(best), static_cast<int>(variant));
    }
  }
}

}  // namespace
}  // namespace sac::audio
