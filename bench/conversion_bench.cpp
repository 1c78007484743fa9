// The conversion core on the buffer shapes a capture platform delivers: each shape as a one-off
// call, into kept storage, and beside a memcpy of the same input bytes (the physical floor for
// touching that much audio once).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/mono_pcm16.hpp"
#include "audio/stream_resampler.hpp"

namespace {

using sac::audio::BufferView;
using sac::audio::StreamFormat;

// Shapes already at this rate come out as one sample a frame; the others are resampled to it.
constexpr std::int64_t outputSampleRate = 24000;

struct Shape {
  std::string name;
  double sampleRate;
  std::uint32_t channels;
  bool nonInterleaved;
  // Counted per channel, so 1024 stereo frames hold 2048 floats.
  std::int64_t frames;
};

// Input that stays within full scale and exercises every branch of the clamp.
struct Input {
  explicit Input(const Shape& shape) {
    // Interleaved stereo of 1024 frames makes one buffer of 2048 floats, non-interleaved two of
    // 1024; either way bytes comes to 8192.
    const std::size_t perBuffer =
        static_cast<std::size_t>(shape.frames) * (shape.nonInterleaved ? 1 : shape.channels);
    const std::size_t bufferCount = shape.nonInterleaved ? shape.channels : 1;
    // The vectors get their full size before any pointer into them is taken. A copied Input would
    // still point into its source's storage, so each benchmark builds its own.
    storage.assign(bufferCount, std::vector<float>(perBuffer));
    for (std::vector<float>& samples : storage) {
      for (std::size_t i = 0; i < samples.size(); ++i) {
        // The remainder, 0 to 2000, is made signed before 1000 comes off, as an unsigned
        // subtraction would wrap. Samples reach about 1.11 either side of zero: i = 0 gives -1000
        // / 900 = -1.11, i = 1 gives 916 / 900 = 1.02.
        samples[i] = static_cast<float>(static_cast<int>(i * 7919 % 2001) - 1000) / 900.0f;
      }
      buffers.push_back(
          {static_cast<std::uint32_t>(samples.size() * sizeof(float)), samples.data()});
    }
    format = {shape.sampleRate, sac::audio::formatIdLinearPcm,
              sac::audio::formatFlagIsFloat |
                  (shape.nonInterleaved ? sac::audio::formatFlagIsNonInterleaved : 0u),
              shape.channels, 32};
    bytes = perBuffer * bufferCount * sizeof(float);
  }

  std::vector<std::vector<float>> storage;
  std::vector<BufferView> buffers;
  StreamFormat format;
  std::size_t bytes = 0;
};

// Reports the time for one frame, however many channels it has: the inverted rate turns 1024
// frames in 2.048 microseconds into 2 ns. Call it after the timing loop, when iterations() holds
// the final count.
void perSample(benchmark::State& state, std::int64_t frames) {
  state.SetItemsProcessed(state.iterations() * frames);
  state.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(frames),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void convert(benchmark::State& state, const Shape& shape) {
  const Input input(shape);
  for (auto _ : state) {
    // The chunk is destroyed at the end of each iteration, so releasing it is part of the measured
    // time.
    auto chunk =
        sac::audio::convertToMonoPcm16(input.format, shape.frames, input.buffers, outputSampleRate);
    benchmark::DoNotOptimize(chunk);
  }
  perSample(state, shape.frames);
}

// The same conversion into storage kept between calls, as a capture's delivery thread makes it.
void convertKept(benchmark::State& state, const Shape& shape) {
  const Input input(shape);
  sac::audio::MonoPcm16Converter converter;
  for (auto _ : state) {
    auto chunk = converter.convert(input.format, shape.frames, input.buffers, outputSampleRate);
    benchmark::DoNotOptimize(chunk);
  }
  perSample(state, shape.frames);
}

void copyInput(benchmark::State& state, const Shape& shape) {
  const Input input(shape);
  std::vector<std::byte> destination(input.bytes);
  for (auto _ : state) {
    std::size_t offset = 0;
    // The buffers land end to end; their sizes add up to input.bytes, so the last copy ends
    // exactly where destination does.
    for (const BufferView& buffer : input.buffers) {
      std::memcpy(destination.data() + offset, buffer.data, buffer.byteSize);
      offset += buffer.byteSize;
    }
    benchmark::DoNotOptimize(destination.data());
    // Makes the copied bytes count as read; otherwise the memcpy could be dropped as having no
    // effect.
    benchmark::ClobberMemory();
  }
  perSample(state, shape.frames);
}

// The band-limited stream resampler on one channel, a graph cycle of 1024 frames at a time.
void streamResample(benchmark::State& state, std::uint32_t rate) {
  // One stream runs through all iterations, so its set-up stays out of the measured time.
  sac::audio::StreamResampler resampler(rate, static_cast<std::uint32_t>(outputSampleRate));
  std::vector<float> input(1024);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(i % 97) / 97.0f;
  std::vector<float> output(resampler.mostOutputFor(input.size()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(resampler.process(input, output));
    benchmark::ClobberMemory();
  }
  perSample(state, 1024);
}

const std::vector<Shape> shapes{
    {"mono_24000_480", 24000, 1, false, 480},
    {"mono_24000_1024", 24000, 1, false, 1024},
    {"stereo_interleaved_48000_1024", 48000, 2, false, 1024},
    {"stereo_noninterleaved_48000_1024", 48000, 2, true, 1024},
    {"stereo_interleaved_44100_441", 44100, 2, false, 441},
    {"8ch_interleaved_96000_1024", 96000, 8, false, 1024},
};

// Runs during static initialization, which follows the order of definition within a source file,
// so shapes must stay above it.
const bool registered = [] {
  for (const Shape& shape : shapes) {
    benchmark::RegisterBenchmark(("convert/" + shape.name).c_str(), convert, shape);
    benchmark::RegisterBenchmark(("convert_kept/" + shape.name).c_str(), convertKept, shape);
    benchmark::RegisterBenchmark(("memcpy/" + shape.name).c_str(), copyInput, shape);
  }
  for (std::uint32_t rate : {44100u, 48000u, 96000u}) {
    benchmark::RegisterBenchmark(("stream_resample/mono_" + std::to_string(rate) + "_1024").c_str(),
                                 streamResample, rate);
  }
  return true;
}();

}  // namespace
