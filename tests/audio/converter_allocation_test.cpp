// The kept-storage converter runs on a capture's delivery thread for hours: after the first
// buffers of a shape it must not allocate. Every allocation in this test program is counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "audio/mono_pcm16.hpp"
#include "audio_test_support.hpp"

namespace {
std::atomic<std::size_t> allocations{0};
}  // namespace

// The replacements below pair malloc with free; once GCC inlines them into a new and a delete it
// sees free called on what operator new returned, and warns.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace sac::audio {
namespace {

struct Shape {
  const char* name;
  double rate;
  std::uint32_t channels;
  bool nonInterleaved;
};

class ConverterAllocation : public testing::TestWithParam<Shape> {};

TEST_P(ConverterAllocation, AllocatesNothingOnceTheShapeIsKnown) {
  const Shape shape = GetParam();
  constexpr std::int64_t frames = 2048;
  const std::vector<float> samples(frames * shape.channels, 0.25f);
  std::vector<BufferView> buffers;
  if (shape.nonInterleaved) {
    for (std::uint32_t c = 0; c < shape.channels; ++c) {
      buffers.push_back(
          {static_cast<std::uint32_t>(frames * sizeof(float)), samples.data() + c * frames});
    }
  } else {
    buffers.push_back(test::viewOf(samples));
  }
  const StreamFormat format = test::floatFormat(shape.rate, shape.channels, shape.nonInterleaved);
  MonoPcm16Converter converter;
  ASSERT_TRUE(converter.convert(format, frames, buffers, test::rate24k));

  const std::size_t before = allocations.load();
  for (int i = 0; i < 10; ++i) {
    const auto pcm = converter.convert(format, frames, buffers, test::rate24k);
    ASSERT_TRUE(pcm && !pcm->empty());
  }
  EXPECT_EQ(allocations.load() - before, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ConverterAllocation,
    testing::Values(Shape{"mono_at_output_rate", 24000, 1, false},
                    Shape{"stereo_48k", 48000, 2, false},
                    Shape{"six_channels_44k1_non_interleaved", 44100, 6, true}),
    [](const testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sac::audio
