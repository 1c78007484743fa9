// The stream never skips or repeats: with nothing playing, silence keeps the byte count in step
// with the clock; with a tone playing, the capture is as continuous as the tone.
#include <gtest/gtest.h>

#include <cmath>

#include "e2e_support.hpp"

namespace sac::e2e {
namespace {

// One quantum of the graph is at most 2048 frames at 48 kHz (the graph's upper bound, which the
// capture's 100 ms request reaches when nothing asks for less): 1024 samples at 24 kHz, 2048
// bytes of output. The reads that timestamp the bytes add a few milliseconds of their own.
constexpr double kQuantumBytes = 2048;
constexpr double kReadJitterBytes = 0.010 * kBytesPerSecond;

// A stretch that never arrives shows as one long wait between reads.
double longestWaitMs(const std::vector<Arrival>& arrivals) {
  double longest = 0;
  for (std::size_t i = 1; i < arrivals.size(); ++i) {
    longest = std::max(
        longest,
        std::chrono::duration<double, std::milli>(arrivals[i].at - arrivals[i - 1].at).count());
  }
  return longest;
}

TEST(Continuity, TenSecondsOfNothingAreTenSecondsOfSilence) {
  PrivateSession session;
  auto capture = spawnCapture(session);
  ASSERT_TRUE(capture->waitForReady(10s)) << capture->stderrText();
  ASSERT_TRUE(capture->waitForBytes(bytesAtReady(*capture) + kBytesPerSecond / 2, 5s));
  const auto start = capture->arrivals().back();
  std::this_thread::sleep_until(start.at + 10s);
  const auto end = capture->arrivals().back();

  const double seconds = std::chrono::duration<double>(end.at - start.at).count();
  const double bytes = static_cast<double>(end.totalBytes - start.totalBytes);
  std::cout << "over " << seconds << " s: " << bytes << " bytes, expected "
            << seconds * kBytesPerSecond << "\n";
  EXPECT_GT(seconds, 9.9);
  EXPECT_NEAR(bytes, seconds * kBytesPerSecond, kQuantumBytes + kReadJitterBytes)
      << "longest wait between reads: " << longestWaitMs(capture->arrivals()) << " ms";
  EXPECT_EQ(peakMagnitude(window(capture->bytes(), start.totalBytes, 10)), 0.0);
}

TEST(Continuity, ToneComesThroughWithoutBreaks) {
  PrivateSession session;
  auto player =
      playUnrelated(session, toneFile(session, "tone", {.frequency = 440, .seconds = 30}));
  auto monitor = recordSinkMonitor(session);
  ASSERT_TRUE(waitForSinkToPlay(session));
  auto capture = spawnCapture(session);
  ASSERT_TRUE(capture->waitForReady(10s)) << capture->stderrText();
  const std::size_t from = bytesAtReady(*capture) + kBytesPerSecond;
  ASSERT_TRUE(capture->waitForBytes(from + 4 * kBytesPerSecond, 10s));

  const auto heard = window(capture->bytes(), from, 4);
  ASSERT_NEAR(toneAmplitude(std::span(heard).first(24000), 440), 0.5, 0.06);
  const auto capturedBreak = largestSineBreak(heard, 440);
  if (capturedBreak.deviation >= 0.01) {
    // Only a break that the sink itself did not have counts against the capture.
    const auto all = monitor->bytes();
    const auto played = window(all, all.size() - 4 * kBytesPerSecond, 4);
    if (largestSineBreak(played, 440).deviation >= 0.01) {
      GTEST_SKIP() << "the player itself broke up (machine overloaded); inconclusive";
    }
  }
  EXPECT_LT(capturedBreak.deviation, 0.01) << "at sample " << capturedBreak.index;
}

}  // namespace
}  // namespace sac::e2e
