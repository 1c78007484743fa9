// StreamResampler beside peer resamplers (libswresample, soxr) that are on this machine, on one
// channel brought down to 24000 Hz as a stream. Run by hand; no peer is a dependency of the
// product. Three modes:
//   resampler_peers_bench --figures         quality: folded-back tones, droop, delay
//   resampler_peers_bench --stream NAME RATE SECONDS
//                                           NAME through SECONDS of audio in 1024-frame blocks,
//                                           for `valgrind --tool=callgrind` (count `runStream`)
//   resampler_peers_bench [benchmark flags] Google Benchmark: CPU time per 1024-frame block, and
//                                           x_realtime, seconds of audio per second of CPU
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "audio/stream_resampler.hpp"

#if defined(SAC_PEER_SOXR)
#include <soxr.h>
#endif
#if defined(SAC_PEER_SWRESAMPLE)
extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}
#endif

namespace {

// Half of this, 12 kHz, is the highest frequency the output can hold; a tone above it that gets
// through folds back, 13 kHz to 11 kHz for example.
constexpr std::uint32_t kOut = 24000;

// One streaming resampler: takes a block, appends what it gives.
class Stream {
 public:
  // Streams are deleted through a pointer to this base, so the peers' own clean-up depends on this
  // being virtual.
  virtual ~Stream() = default;
  // Keeps what output already holds and may add nothing for a short block; a caller that wants
  // only the new samples clears output first.
  virtual void process(std::span<const float> input, std::vector<float>& output) = 0;
};

class Ours : public Stream {
 public:
  explicit Ours(std::uint32_t rate) : resampler_(rate, kOut) {}
  void process(std::span<const float> input, std::vector<float>& output) override {
    const std::size_t at = output.size();
    // Grown to the most this block can give, then cut back to what was made. The span is taken
    // after the growth, which may move the samples.
    output.resize(at + resampler_.mostOutputFor(input.size()));
    output.resize(at + resampler_.process(input, std::span(output).subspan(at)));
  }

 private:
  sac::audio::StreamResampler resampler_;
};

#if defined(SAC_PEER_SOXR)
// Holds one soxr stream for its whole life, so the filter's history carries over from block to
// block.
class Soxr : public Stream {
 public:
  Soxr(std::uint32_t rate, soxr_quality_spec_t quality) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    // One thread, so that CPU time and instruction counts cover the whole work.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(rate, kOut, 1, &error, &io, &quality, &runtime);
    if (error) {
      std::fprintf(stderr, "soxr: %s\n", error);
      std::exit(1);
    }
  }
  ~Soxr() override { soxr_delete(soxr_); }
  void process(std::span<const float> input, std::vector<float>& output) override {
    const std::size_t at = output.size();
    // Every rate measured here is above kOut, so a block gives fewer samples than it takes in the
    // long run; the 64 leave room for uneven output. soxr writes no more than the room it is told
    // of.
    output.resize(at + input.size() + 64);
    std::size_t used = 0;
    std::size_t made = 0;
    soxr_process(soxr_, input.data(), input.size(), &used, output.data() + at, output.size() - at,
                 &made);
    output.resize(at + made);
  }

 private:
  soxr_t soxr_ = nullptr;
};

// The targets' bands: flat to 10 kHz, stop band from 12.5 kHz, at soxr's lowest precision (15
// bits).
soxr_quality_spec_t soxrAsAsked() {
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_16_BITQ, SOXR_LINEAR_PHASE);
  quality.precision = 15;
  // Both edges are fractions of the output's 12 kHz: 10000 / 12000 = 0.833 and 12500 / 12000 =
  // 1.042. With the second above 1, tones between 12 and 12.5 kHz may partly fold back.
  quality.passband_end = 10000.0 / 12000;
  quality.stopband_begin = 12500.0 / 12000;
  return quality;
}
#endif

#if defined(SAC_PEER_SWRESAMPLE)
class SwResample : public Stream {
 public:
  // The like filter: 32 taps, cut-off 0.91, Kaiser beta 9.
  explicit SwResample(std::uint32_t rate) {
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    // The output's layout, format and rate come first, then the input's.
    swr_alloc_set_opts2(&swr_, &mono, AV_SAMPLE_FMT_FLT, kOut, &mono, AV_SAMPLE_FMT_FLT,
                        static_cast<int>(rate), 0, nullptr);
    // The filter is built from these options in swr_init, so they must be set before it.
    av_opt_set_int(swr_, "filter_size", 32, 0);
    av_opt_set_double(swr_, "cutoff", 0.91, 0);
    av_opt_set_int(swr_, "filter_type", SWR_FILTER_TYPE_KAISER, 0);
    av_opt_set_int(swr_, "kaiser_beta", 9, 0);
    if (swr_init(swr_) < 0) {
      std::fprintf(stderr, "swr_init failed\n");
      std::exit(1);
    }
  }
  ~SwResample() override { swr_free(&swr_); }
  void process(std::span<const float> input, std::vector<float>& output) override {
    const std::size_t at = output.size();
    // An upper bound that counts samples still buffered from earlier calls. It is negative on an
    // error, which max turns into no room rather than a huge unsigned size.
    const int room = swr_get_out_samples(swr_, static_cast<int>(input.size()));
    output.resize(at + static_cast<std::size_t>(std::max(room, 0)));
    // swr_convert takes an array of plane pointers; with one channel, the address of a single
    // pointer serves as that array.
    auto* out = reinterpret_cast<std::uint8_t*>(output.data() + at);
    const auto* in = reinterpret_cast<const std::uint8_t*>(input.data());
    const int made = swr_convert(swr_, &out, room, &in, static_cast<int>(input.size()));
    output.resize(at + static_cast<std::size_t>(std::max(made, 0)));
  }

 private:
  SwrContext* swr_ = nullptr;
};
#endif

// The name is what --stream matches and what the table and the benchmarks show. Each call of make
// gives a fresh stream, so no measurement inherits another's history.
struct Peer {
  const char* name;
  std::function<std::unique_ptr<Stream>(std::uint32_t)> make;
};

// Built on the first call and unchanged after it: registered benchmarks keep pointers to its
// elements, which must stay valid until they have run.
const std::vector<Peer>& peers() {
  static const std::vector<Peer> all = [] {
    std::vector<Peer> list{{"StreamResampler", [](std::uint32_t r) {
                              return std::unique_ptr<Stream>(std::make_unique<Ours>(r));
                            }}};
#if defined(SAC_PEER_SWRESAMPLE)
    list.push_back({"swresample_32taps_0.91_kaiser9", [](std::uint32_t r) {
                      return std::unique_ptr<Stream>(std::make_unique<SwResample>(r));
                    }});
#endif
#if defined(SAC_PEER_SOXR)
    list.push_back({"soxr_as_asked", [](std::uint32_t r) {
                      return std::unique_ptr<Stream>(std::make_unique<Soxr>(r, soxrAsAsked()));
                    }});
    list.push_back({"soxr_LQ", [](std::uint32_t r) {
                      return std::unique_ptr<Stream>(
                          std::make_unique<Soxr>(r, soxr_quality_spec(SOXR_LQ, SOXR_LINEAR_PHASE)));
                    }});
    list.push_back({"soxr_HQ", [](std::uint32_t r) {
                      return std::unique_ptr<Stream>(
                          std::make_unique<Soxr>(r, soxr_quality_spec(SOXR_HQ, SOXR_LINEAR_PHASE)));
                    }});
#endif
    return list;
  }();
  return all;
}

std::vector<float> sine(double frequency, std::uint32_t rate, std::size_t count) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<float>(
        0.5 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
  }
  return samples;
}

// Level of what comes out for a 0.5 tone, in dB, past the first quarter.
double levelOf(const Peer& peer, std::uint32_t rate, double frequency) {
  // A count equal to the rate makes one second of tone.
  const std::vector<float> input = sine(frequency, rate, rate);
  auto stream = peer.make(rate);
  std::vector<float> out;
  for (std::size_t at = 0; at < input.size(); at += 1024) {
    stream->process(std::span(input).subspan(at, std::min<std::size_t>(1024, input.size() - at)),
                    out);
  }
  double sum = 0;
  // Skips about the first quarter second, where the filter is still filling up.
  const std::size_t from = out.size() / 4;
  for (std::size_t i = from; i < out.size(); ++i) sum += double{out[i]} * out[i];
  // A sine's amplitude is the root of twice its mean square. A tone that comes through whole has
  // mean square 0.125, so amplitude 0.5 and 0 dB; one that comes out at 0.005 gives -40 dB.
  // Frequency plays no part, so a folded tone is measured the same way.
  return 20 * std::log10(std::sqrt(2 * sum / static_cast<double>(out.size() - from)) / 0.5);
}

// Latency as a stream: fed one input sample at a time, how far (in input samples) the newest
// sample fed lies past the time the newest output sample holds, by a 200 Hz tone's phase.
double latencyOf(const Peer& peer, std::uint32_t rate) {
  constexpr double frequency = 200;
  const std::vector<float> input = sine(frequency, rate, rate);
  auto stream = peer.make(rate);
  std::vector<float> out;
  std::vector<std::size_t> fedWhenOut;
  for (std::size_t at = 0; at < input.size(); ++at) {
    stream->process(std::span(input).subspan(at, 1), out);
    // Only the entries added here get the value at; earlier ones keep the input index at which
    // their output appeared.
    fedWhenOut.resize(out.size(), at);
  }
  double inPhase = 0;
  double quadrature = 0;
  // Correlates the output with a sine and a cosine of the tone. For an output delayed by phase p
  // the sums are proportional to cos p and -sin p, which is why atan2 takes the quadrature
  // negated.
  for (std::size_t n = out.size() / 4; n < out.size(); ++n) {
    const double angle = 2 * std::numbers::pi * frequency * static_cast<double>(n) / kOut;
    inPhase += out[n] * std::sin(angle);
    quadrature += out[n] * std::cos(angle);
  }
  // Output n holds the input at n * rate / kOut - lag.
  const double lag = std::atan2(-quadrature, inPhase) / (2 * std::numbers::pi * frequency) * rate;
  std::vector<double> latencies;
  for (std::size_t n = out.size() / 4; n < out.size(); ++n) {
    // At 48000 Hz with a lag of 12, output 100 holds input time 200 - 12 = 188; had it appeared
    // when sample 210 was fed, its latency would be 22.
    const double held = static_cast<double>(n) * rate / kOut - lag;
    latencies.push_back(static_cast<double>(fedWhenOut[n]) - held);
  }
  std::sort(latencies.begin(), latencies.end());
  // The median, so that outputs arriving in uneven bursts do not sway the figure.
  return latencies[latencies.size() / 2];
}

void printFigures() {
  std::printf(
      "| Resampler | Input Hz | 12.1 kHz | 12.5 kHz | 13 kHz | 16 kHz | worst from 12.5 kHz "
      "| 10 kHz | latency (input samples) |\n|---|---|---|---|---|---|---|---|---|\n");
  for (std::uint32_t rate : {44100u, 48000u, 96000u}) {
    for (const Peer& peer : peers()) {
      // A floor below any level expected; it also stands if every tone comes out as pure silence,
      // whose level is minus infinity.
      double worst = -400;
      // Steps of 125 Hz up to 24 kHz, then 2 kHz to keep the run short. Half the input rate is
      // left out: 44100 Hz ends at 22000, 96000 Hz at 46000.
      for (double f = 12500; f < rate / 2.0; f += f < 24000 ? 125 : 2000) {
        worst = std::max(worst, levelOf(peer, rate, f));
      }
      std::printf("| %s | %u | %.1f | %.1f | %.1f | %.1f | %.1f | %.2f | %.1f |\n", peer.name, rate,
                  levelOf(peer, rate, 12100), levelOf(peer, rate, 12500),
                  levelOf(peer, rate, 13000), levelOf(peer, rate, 16000), worst,
                  levelOf(peer, rate, 10000), latencyOf(peer, rate));
    }
  }
}

// Not inlined, so callgrind can count it: `--toggle-collect=runStream*`.
[[gnu::noinline]] std::size_t runStream(Stream& stream, std::uint32_t rate, int seconds) {
  std::vector<float> input(1024);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(i % 97) / 97.0f;
  std::vector<float> out;
  out.reserve(4096);
  std::size_t made = 0;
  // Feeds whole blocks, so the length rounds up: one second at 48000 Hz takes 47 blocks, 48128
  // samples.
  for (std::size_t done = 0; done < std::size_t{rate} * seconds; done += input.size()) {
    out.clear();
    stream.process(input, out);
    made += out.size();
  }
  return made;
}

void bench(benchmark::State& state, const Peer* peer, std::uint32_t rate) {
  auto stream = peer->make(rate);
  std::vector<float> input(1024);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(i % 97) / 97.0f;
  std::vector<float> out;
  out.reserve(4096);
  for (auto _ : state) {
    // Clearing keeps the capacity, so appending stops allocating once the vector has held its
    // largest block.
    out.clear();
    stream->process(input, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Seconds of audio per second of CPU time.
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(input.size()) / rate,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
  // The two hand-run modes are taken before Google Benchmark sees the arguments, as their flags
  // are not its own.
  if (argc > 1 && std::strcmp(argv[1], "--figures") == 0) {
    printFigures();
    return 0;
  }
  if (argc > 4 && std::strcmp(argv[1], "--stream") == 0) {
    for (const Peer& peer : peers()) {
      // The std::string makes this compare the text; two char pointers would compare addresses.
      if (peer.name != std::string(argv[2])) continue;
      const auto rate = static_cast<std::uint32_t>(std::atoi(argv[3]));
      // Made outside runStream, so the set-up stays out of what callgrind counts there.
      auto stream = peer.make(rate);
      std::printf("%zu output samples\n", runStream(*stream, rate, std::atoi(argv[4])));
      return 0;
    }
    // Also reached for a peer that was not compiled in.
    std::fprintf(stderr, "no resampler named %s\n", argv[2]);
    return 1;
  }
  for (const Peer& peer : peers()) {
    for (std::uint32_t rate : {44100u, 48000u, 96000u}) {
      benchmark::RegisterBenchmark(
          (std::string(peer.name) + "/mono_" + std::to_string(rate) + "_1024").c_str(), bench,
          &peer, rate);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
