// The capture core's handover on one graph cycle: the delivery thread pushes a block, the writer
// pops it.
#include <benchmark/benchmark.h>

#include <vector>

#include "capture/block_queue.hpp"
#include "capture/timeline_writer.hpp"

namespace {

void pushAndPop(benchmark::State& state) {
  const auto quantum = static_cast<std::size_t>(state.range(0));
  // The capture's own sizes; an odd quantum against them, so the copies wrap at every place in
  // the storage over the iterations.
  sac::BlockQueue queue(sac::kQueueRate * sac::kQueueDuration.count(), sac::kQueueRecords);
  const std::vector<float> in(quantum, 0.25f);
  std::vector<float> out(sac::BlockQueue::kMostRecordSamples);
  std::int64_t time = 0;
  for (auto _ : state) {
    queue.push(sac::CapturedBlock{in, 48000, time, false});
    time += 21'000'000;
    benchmark::DoNotOptimize(queue.pop(out));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(quantum));
}

BENCHMARK(pushAndPop)->ArgNames({"frames"})->Arg(1024)->Arg(1023)->Arg(2048);

}  // namespace
