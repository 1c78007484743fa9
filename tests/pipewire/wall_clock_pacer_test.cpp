#include "pipewire/wall_clock_pacer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace sac::pw {
namespace {

constexpr std::uint32_t kRate = 24000;
constexpr std::uint64_t kQuantum = 1024;  // frames per cycle at 24 kHz for 2048 at 48 kHz
constexpr std::uint64_t kMs = 1'000'000;
using Adjustment = WallClockPacer::Adjustment;

std::uint64_t nsOf(std::uint64_t frames) {
  return frames * 1'000'000'000 / kRate;
}

// Cycles of one steady driver, starting at `startNs`; returns the start of the next one.
std::uint64_t runSteady(WallClockPacer& pacer, std::uint64_t startNs, int cycles, bool silent) {
  std::uint64_t frames = 0;
  for (int i = 0; i < cycles; ++i) {
    EXPECT_EQ(pacer.cycle(startNs + nsOf(frames), kQuantum, silent), Adjustment{}) << i;
    frames += kQuantum;
  }
  return startNs + nsOf(frames);
}

TEST(WallClockPacer, ASteadyDriverIsNeverCorrected) {
  WallClockPacer pacer(kRate);
  runSteady(pacer, 5 * kMs, 2000, false);
  EXPECT_LE(std::abs(pacer.lastError()), 1);
}

TEST(WallClockPacer, ANewDriverThatStartsEarlyInSilenceLosesTheOverlapAtOnce) {
  WallClockPacer pacer(kRate);
  const std::uint64_t next = runSteady(pacer, 0, 10, true);
  // The new driver's first cycle starts 40 ms before the old one's last quantum ended.
  const Adjustment a = pacer.cycle(next - 40 * kMs, kQuantum, true);
  EXPECT_EQ(a.dropFrames, 960u);
  EXPECT_EQ(a.silenceFrames, 0u);
  runSteady(pacer, next - 40 * kMs + nsOf(kQuantum), 10, true);
}

TEST(WallClockPacer, ANewDriverThatStartsLateInSilenceIsFilledWithSilence) {
  WallClockPacer pacer(kRate);
  const std::uint64_t next = runSteady(pacer, 0, 10, true);
  const Adjustment a = pacer.cycle(next + 30 * kMs, kQuantum, true);
  EXPECT_EQ(a.silenceFrames, 720u);
  EXPECT_EQ(a.dropFrames, 0u);
}

TEST(WallClockPacer, ASmallOverlapInSoundIsEvenedOutAFramePerCycleUntilTheNextSilence) {
  WallClockPacer pacer(kRate);
  std::uint64_t next = runSteady(pacer, 0, 10, true);
  next -= 10 * kMs;
  // 10 ms ahead is within what sound may carry: the sound is not cut, only stepped a frame at a
  // time.
  for (std::uint64_t i = 0; i < 20; ++i) {
    EXPECT_EQ(pacer.cycle(next + nsOf(i * kQuantum), kQuantum, false), Adjustment{.dropFrames = 1})
        << i;
  }
  EXPECT_EQ(pacer.lastError(), 240 - 19);
  const Adjustment a = pacer.cycle(next + nsOf(20 * kQuantum), kQuantum, true);
  EXPECT_EQ(a.dropFrames, 220u);
}

// An output whose clock is 100 parts per million off the system's, in ten minutes of unbroken
// sound (60 ms of difference by the end), either way.
TEST(WallClockPacer, LongSoundOnAClockThatDriftsIsNeverCut) {
  for (const double ppm : {100.0, -100.0}) {
    WallClockPacer pacer(kRate);
    std::uint64_t frames = 0;
    std::int64_t worstError = 0;
    for (std::uint64_t i = 0; i < 10 * 60 * kRate / kQuantum; ++i) {
      // The cycle's start on the system clock: the output plays its frames slightly fast or slow.
      const auto startNs =
          static_cast<std::uint64_t>(static_cast<double>(nsOf(frames)) * (1.0 - ppm * 1e-6));
      const Adjustment a = pacer.cycle(startNs, kQuantum, false);
      ASSERT_LE(a.dropFrames + a.repeatFrames, 1u) << ppm << " ppm, cycle " << i;
      ASSERT_EQ(a.silenceFrames, 0u) << ppm << " ppm, cycle " << i;
      worstError = std::max(worstError, std::abs(pacer.lastError()));
      frames += kQuantum;
    }
    // Within the small tolerance (2 ms, 48 frames) and a step.
    EXPECT_LE(worstError, 49) << ppm << " ppm";
  }
}

TEST(WallClockPacer, ALargeOverlapInSoundIsCutAtOnce) {
  WallClockPacer pacer(kRate);
  const std::uint64_t next = runSteady(pacer, 0, 10, true);
  const Adjustment a = pacer.cycle(next - 40 * kMs, kQuantum, false);
  EXPECT_EQ(a.dropFrames, 960u);
}

TEST(WallClockPacer, AnOverlapLongerThanACycleIsDroppedOverSeveral) {
  WallClockPacer pacer(kRate);
  std::uint64_t next = runSteady(pacer, 0, 10, true);
  next -= 100 * kMs;  // 2400 frames ahead
  EXPECT_EQ(pacer.cycle(next, kQuantum, true).dropFrames, kQuantum);
  EXPECT_EQ(pacer.cycle(next + nsOf(kQuantum), kQuantum, true).dropFrames, kQuantum);
  EXPECT_EQ(pacer.cycle(next + nsOf(2 * kQuantum), kQuantum, true).dropFrames, 352u);
  EXPECT_EQ(pacer.cycle(next + nsOf(3 * kQuantum), kQuantum, true), Adjustment{});
}

TEST(WallClockPacer, AGraphThatStoodStillCatchesUpAQuarterSecondPerCycle) {
  WallClockPacer pacer(kRate);
  const std::uint64_t next = runSteady(pacer, 0, 10, false);
  const std::uint64_t resumed = next + 600 * kMs;
  EXPECT_EQ(pacer.cycle(resumed, kQuantum, false).silenceFrames, 6000u);
  EXPECT_EQ(pacer.cycle(resumed + nsOf(kQuantum), kQuantum, false).silenceFrames, 6000u);
  EXPECT_EQ(pacer.cycle(resumed + nsOf(2 * kQuantum), kQuantum, false).silenceFrames, 2400u);
  EXPECT_EQ(pacer.cycle(resumed + nsOf(3 * kQuantum), kQuantum, false), Adjustment{});
}

// A graph held up a little over a quarter of a second (a busy machine): the few milliseconds over
// the most one cycle adds are silence too, not a frame repeated in every cycle of the sound after.
TEST(WallClockPacer, AGraphThatStoodStillJustOverAQuarterSecondCatchesUpAtOnce) {
  WallClockPacer pacer(kRate);
  const std::uint64_t next = runSteady(pacer, 0, 10, false);
  const std::uint64_t resumed = next + 256 * kMs;
  EXPECT_EQ(pacer.cycle(resumed, kQuantum, false).silenceFrames, 6144u);
  runSteady(pacer, resumed + nsOf(kQuantum), 300, false);
}

TEST(WallClockPacer, AChangeOfRateKeepsTheTimeAlreadyHandedOn) {
  WallClockPacer pacer(48000);
  std::uint64_t ns = 0;
  for (int i = 0; i < 30; ++i, ns += 2048ull * 1'000'000'000 / 48000) {
    ASSERT_EQ(pacer.cycle(ns, 2048, false), Adjustment{}) << i;
  }
  pacer.changeRate(44100);
  // The next cycle of the new rate starts where the old one's last quantum ended.
  for (int i = 0; i < 30; ++i, ns += 2048ull * 1'000'000'000 / 44100) {
    ASSERT_EQ(pacer.cycle(ns, 2048, false), Adjustment{}) << i;
  }
  EXPECT_LE(std::abs(pacer.lastError()), 2);
}

TEST(WallClockPacer, DaysOfCaptureAtTheHighestRateDoNotOverflow) {
  constexpr std::uint32_t kHighRate = 768000;
  WallClockPacer pacer(kHighRate);
  const std::uint64_t day = 86'400ull * 1'000'000'000;
  EXPECT_EQ(pacer.cycle(1'000, 4096, true), Adjustment{});
  // Thirty days later the count is due 30 days of frames: it is far behind, and says so.
  const Adjustment a = pacer.cycle(1'000 + 30 * day, 4096, true);
  EXPECT_EQ(a.silenceFrames, kHighRate / 4);
  EXPECT_EQ(pacer.lastError(), 4096 - static_cast<std::int64_t>(30ll * 86'400 * kHighRate));
}

}  // namespace
}  // namespace sac::pw
