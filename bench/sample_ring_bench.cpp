// The PipeWire backend's ring on one graph cycle: the real-time side pushes a quantum, the drain
// pops it, at the channel count the capture stream carries and at two channels.
#include <benchmark/benchmark.h>

#include <vector>

#include "pipewire/sample_ring.hpp"

namespace {

void pushAndPop(benchmark::State& state) {
  const auto channels = static_cast<std::size_t>(state.range(0));
  const auto quantum = static_cast<std::size_t>(state.range(1));
  // Two seconds at 24000 Hz, as the capture keeps; an odd quantum against it, so the runs
  // wrap at every place in the storage over the iterations.
  sac::pw::SampleRing ring(48000, channels);
  const std::vector<float> in(quantum * channels, 0.25f);
  std::vector<float> out(quantum * channels);
  for (auto _ : state) {
    ring.push(in.data(), quantum);
    benchmark::DoNotOptimize(ring.pop(out.data(), quantum));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(quantum));
}

BENCHMARK(pushAndPop)
    ->ArgNames({"channels", "frames"})
    ->Args({1, 1024})
    ->Args({2, 1024})
    ->Args({1, 1023});

}  // namespace
