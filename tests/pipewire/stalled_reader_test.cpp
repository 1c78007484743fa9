// A parent that stops reading for a while must not stall anyone's sound, nor make the capture
// hoard memory, and the capture must go on once the parent reads again.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "e2e_support.hpp"

namespace sac::e2e {
namespace {

constexpr auto kStall = 5s;
// A small pipe, so that what piles up during the stall is what the capture itself keeps.
constexpr int kPipeBytes = 4096;
// The capture may keep a few seconds; keeping the whole stall (240000 bytes) is hoarding.
constexpr std::size_t kMostKeptBytes = kPipeBytes + 3 * kBytesPerSecond;

long residentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(StalledReader, OthersKeepPlayingMemoryStaysBoundedAndCaptureResumes) {
  PrivateSession session;
  auto player = play(session, toneFile(session, "tone", {.frequency = 440, .seconds = 30}));
  auto monitor = recordSinkMonitor(session);
  auto capture = spawnCapture(session, kPipeBytes);
  ASSERT_TRUE(capture->waitForReady(10s)) << capture->stderrText();
  ASSERT_TRUE(capture->waitForBytes(bytesAtReady(*capture) + kBytesPerSecond, 5s));

  const long rssBefore = residentKilobytes(capture->process().pid());
  const std::size_t monitorBefore = monitor->byteCount();
  capture->pauseReading(true);
  std::this_thread::sleep_for(kStall);
  const long rssAfter = residentKilobytes(capture->process().pid());
  const std::size_t monitorAfter = monitor->byteCount();
  const std::size_t kept = capture->drainWaiting();
  const std::size_t resumedAt = capture->byteCount();
  capture->pauseReading(false);
  ASSERT_TRUE(capture->waitForBytes(resumedAt + 2 * kBytesPerSecond, 5s))
      << "the capture did not resume";

  std::cout << "kept during the stall: " << kept << " bytes; RSS " << rssBefore << " -> "
            << rssAfter << " kB\n";
  EXPECT_FALSE(capture->process().waitExit(0ms)) << capture->stderrText();
  EXPECT_LE(kept, kMostKeptBytes);
  EXPECT_LT(rssAfter - rssBefore, 2048);

  // The sink went on at full pace and without a break while the capture was not read.
  const double monitorSeconds = static_cast<double>(monitorAfter - monitorBefore) / kBytesPerSecond;
  EXPECT_NEAR(monitorSeconds, 5.0, 0.1);
  const auto played = window(monitor->bytes(), monitorBefore, 5);
  EXPECT_LT(largestSineBreak(played, 440).deviation, 0.01);

  // What comes after the stall is the tone again, continuous.
  const auto resumed = window(capture->bytes(), resumedAt + kBytesPerSecond, 1);
  EXPECT_NEAR(toneAmplitude(resumed, 440), 0.5, 0.06);
  EXPECT_LT(largestSineBreak(resumed, 440).deviation, 0.01);
}

}  // namespace
}  // namespace sac::e2e
