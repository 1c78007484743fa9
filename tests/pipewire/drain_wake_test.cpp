#include "pipewire/drain_wake.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace sac::pw {
namespace {

struct Case {
  const char* name;
  std::size_t batch;
  std::vector<std::size_t> cycles;  // frames put in the ring per graph cycle
  std::vector<bool> wakes;          // whether each cycle wakes the drain
};

class DrainWake : public testing::TestWithParam<Case> {};

TEST_P(DrainWake, WakesOncePerBatchOfFrames) {
  const Case& c = GetParam();
  DrainWakeBatch batch(c.batch);
  std::vector<bool> wakes;
  for (std::size_t frames : c.cycles) wakes.push_back(batch.add(frames));
  EXPECT_EQ(wakes, c.wakes);
}

// 960 frames: 40 ms at 24000 Hz. Graph quanta of 2048, 1024 and 256 frames at 48000 Hz bring 1024,
// 512 and 128 frames each at 24000 Hz.
INSTANTIATE_TEST_SUITE_P(
    Cycles, DrainWake,
    testing::Values(
        Case{"long_cycles_wake_every_time", 960, {1024, 1024, 1024}, {true, true, true}},
        Case{"default_quantum_every_second_cycle",
             960,
             {512, 512, 512, 512},
             {false, true, false, true}},
        Case{"short_cycles_gather",
             960,
             {128, 128, 128, 128, 128, 128, 128, 128, 128},
             {false, false, false, false, false, false, false, true, false}},
        Case{"silence_added_counts_like_frames", 960, {100, 5000, 100}, {false, true, false}},
        Case{"empty_cycles_never_wake", 960, {0, 0, 0}, {false, false, false}},
        Case{"a_batch_of_nothing_wakes_for_every_frame", 0, {1, 0, 2}, {true, false, true}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sac::pw
