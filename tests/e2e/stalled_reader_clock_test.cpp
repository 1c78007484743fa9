// A parent that stops reading for longer than the capture keeps audio finds the byte offset still
// on the clock once it reads again: the audio the capture could not keep comes back as silence of
// the same length, in its place.
#include <gtest/gtest.h>

#include "e2e_support.hpp"

namespace sac::e2e {
namespace {

// How far the bytes were ahead of the clock (counted from the first read) in the reads between
// `from` and `to`, at most: a late read only makes the value smaller.
double largestAheadOfClock(const std::vector<Arrival>& arrivals, Clock::time_point from,
                           Clock::time_point to) {
  double largest = -1e12;
  for (const Arrival& a : arrivals) {
    if (a.at < from || a.at >= to) continue;
    const double elapsed = std::chrono::duration<double>(a.at - arrivals.front().at).count();
    largest = std::max(largest, static_cast<double>(a.totalBytes) - kBytesPerSecond * elapsed);
  }
  return largest;
}

TEST(StalledReaderClock, AfterATenSecondStallTheByteOffsetIsBackOnTheClock) {
  constexpr double kAllowedBytes = 0.020 * kBytesPerSecond;
  PrivateSession session;
  auto player =
      playUnrelated(session, toneFile(session, "tone", {.frequency = 440, .seconds = 30}));
  ASSERT_TRUE(waitForSinkToPlay(session));
  auto capture = spawnCapture(session);
  ASSERT_TRUE(capture->waitForReady(10s)) << capture->stderrText();
  ASSERT_TRUE(capture->waitForBytes(bytesAtReady(*capture) + 2 * kBytesPerSecond, 5s));

  const auto stalled = Clock::now();
  capture->pauseReading(true);
  std::this_thread::sleep_for(10s);
  const auto resumed = Clock::now();
  capture->pauseReading(false);
  std::this_thread::sleep_for(2500ms);
  ASSERT_FALSE(capture->process().waitExit(0ms)) << capture->stderrText();

  const auto arrivals = capture->arrivals();
  const double before = largestAheadOfClock(arrivals, stalled - 1s, stalled);
  const double after = largestAheadOfClock(arrivals, resumed + 1500ms, resumed + 2500ms);
  std::cout << "after a 10 s stall: " << (after - before) / kBytesPerSecond * 1000
            << " ms ahead of the clock\n";
  EXPECT_NEAR(after - before, 0, kAllowedBytes);

  // What comes after the stall is the tone again, continuous.
  const auto heard = window(capture->bytes(), arrivals.back().totalBytes - kBytesPerSecond, 1);
  EXPECT_NEAR(toneAmplitude(heard, 440), 0.5, 0.06);
  EXPECT_LT(largestSineBreak(heard, 440).deviation, 0.01);
}

}  // namespace
}  // namespace sac::e2e
