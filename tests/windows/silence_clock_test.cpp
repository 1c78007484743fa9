#include "windows/silence_clock.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace sac::windows {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kRate = 24000;
constexpr auto kQuietAfter = 100ms;

TEST(SilenceClock, NothingBeforeTheEngineHasBeenQuietLongEnough) {
  SilenceClock clock(kRate, kQuietAfter);
  EXPECT_EQ(clock.silenceDue(0ms), 0);
  EXPECT_EQ(clock.silenceDue(99ms), 0);
}

TEST(SilenceClock, AQuietEngineGetsSilenceLevelWithTheClockFromTheStart) {
  SilenceClock clock(kRate, kQuietAfter);
  EXPECT_EQ(clock.silenceDue(100ms), 2400);  // the quiet 100 ms themselves
  EXPECT_EQ(clock.silenceDue(120ms), 480);
  EXPECT_EQ(clock.silenceDue(120ms), 0);  // already written
}

TEST(SilenceClock, WakingEvery20MsForASecondWritesExactlyOneSecond) {
  SilenceClock clock(kRate, kQuietAfter);
  std::int64_t written = 0;
  for (auto now = 0ms; now <= 1000ms; now += 20ms) written += clock.silenceDue(now);
  EXPECT_EQ(written, kRate);  // 48000 bytes of 16-bit output
}

TEST(SilenceClock, NoSilenceBetweenPacketsWhileTheEngineSends) {
  SilenceClock clock(kRate, kQuietAfter);
  for (auto now = 10ms; now <= 2000ms; now += 10ms) {
    // Packets a little late and short of the clock: a gap, not a pause.
    clock.delivered(200, now + 5ms);
    EXPECT_EQ(clock.silenceDue(now + 5ms), 0) << now.count();
  }
}

TEST(SilenceClock, APauseAfterSoundFillsUpToTheClock) {
  SilenceClock clock(kRate, kQuietAfter);
  clock.delivered(12000, 500ms);  // half a second of sound, delivered half a second in
  EXPECT_EQ(clock.silenceDue(550ms), 0);
  EXPECT_EQ(clock.silenceDue(600ms), 14400 - 12000);
}

TEST(SilenceClock, SoundAheadOfTheClockIsNotPaddedUntilTheClockCatchesUp) {
  SilenceClock clock(kRate, kQuietAfter);
  clock.delivered(36000, 1000ms);  // one and a half seconds in one second
  EXPECT_EQ(clock.silenceDue(1400ms), 0);
  EXPECT_EQ(clock.silenceDue(1600ms), 38400 - 36000);
}

TEST(SilenceClock, FramesInAreExactOverAnyLifetime) {
  struct Case {
    std::chrono::nanoseconds span;
    std::int64_t rate;
    std::int64_t frames;
  };
  const Case cases[] = {
      {0ns, kRate, 0},
      {41666ns, kRate, 0},  // just under one frame
      {41667ns, kRate, 1},
      {1s, kRate, kRate},
      {std::chrono::hours(24 * 7) + 500ms, kRate, kRate * 3600 * 24 * 7 + kRate / 2},
      {std::chrono::hours(24 * 365 * 10), 768000, 768000LL * 3600 * 24 * 365 * 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SilenceClock::framesIn(c.span, c.rate), c.frames) << c.span.count();
  }
}

}  // namespace
}  // namespace sac::windows
