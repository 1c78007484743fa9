// A parent that stops reading for a while must not stall anyone's sound, nor make the capture
// hoard memory, and the capture must go on once the parent reads again.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "e2e_support.hpp"
#include "graph_profile.hpp"

namespace sac::e2e {
namespace {

constexpr auto kStall = 5s;
// A small pipe, so that what piles up during the stall is what the capture itself keeps.
constexpr int kPipeBytes = 4096;
// The capture gives the whole stall back (what its queue could not keep as silence of the same
// length, so the byte offset stays the time), but never more: the memory it keeps meanwhile is
// checked on its own.
constexpr std::size_t kMostKeptBytes = kPipeBytes + 5 * kBytesPerSecond + kBytesPerSecond / 2;
// The stall spans about 117 cycles of the largest quantum (2048 frames at 48 kHz); a profiler
// that saw fewer than half of them saw too little to judge the graph by.
constexpr std::size_t kLeastProfiledCycles = 58;
// Sound cut or repeated by a fault is a whole cycle or a frame in each of many: far beyond this.
constexpr double kStepMarginSamples = 24;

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
  auto player = playUnrelated(
      session,
      toneFile(session, "ramp", {.frequency = 1, .waveform = Waveform::ramp, .seconds = 30}));
  ASSERT_TRUE(waitForSinkToPlay(session));
  auto capture = spawnCapture(session, kPipeBytes);
  ASSERT_TRUE(capture->waitForReady(10s)) << capture->stderrText();
  ASSERT_TRUE(capture->waitForBytes(bytesAtReady(*capture) + kBytesPerSecond, 5s));

  const long rssBefore = residentKilobytes(capture->process().pid());
  GraphProfiler profiler(session);
  capture->pauseReading(true);
  std::this_thread::sleep_for(kStall);
  const GraphProfile graph = profiler.stop();
  const long rssAfter = residentKilobytes(capture->process().pid());
  const std::size_t kept = capture->drainBacklog();
  const std::size_t resumedAt = capture->byteCount();
  capture->pauseReading(false);
  ASSERT_TRUE(capture->waitForBytes(resumedAt + 3 * kBytesPerSecond, 5s))
      << "the capture did not resume";

  std::cout << "kept during the stall: " << kept << " bytes; RSS " << rssBefore << " -> "
            << rssAfter << " kB\n";
  EXPECT_FALSE(capture->process().waitExit(0ms)) << capture->stderrText();
  EXPECT_LE(kept, kMostKeptBytes);
  EXPECT_LT(rssAfter - rssBefore, 2048);

  // The graph kept its pace: cycles on time, the player (and every other node, the capture's
  // included) done in each. A capture that held up its real-time thread would spoil nearly every
  // cycle of the stall; a busy machine spoils a few on its own.
  std::cout << "graph during the stall: " << graph.cycles << " cycles, " << graph.lateCycles
            << " late, " << graph.unfinishedNodeCycles << " unfinished node cycles\n";
  EXPECT_GE(graph.cycles, kLeastProfiledCycles) << "the profiler saw too little";
  EXPECT_LE(graph.lateCycles + graph.unfinishedNodeCycles, graph.cycles / 50);

  // What comes after the stall is the sound again, at its level, with nothing of it cut out or
  // played twice (silence where a busy machine held the graph up only delays it).
  const auto resumed = window(capture->bytes(), resumedAt + kBytesPerSecond, 2);
  const RampKept after = followRamp(resumed, kCaptureRate);
  EXPECT_NEAR(after.level, 0.5, 0.03);
  EXPECT_LE(after.skippedSamples + after.repeatedSamples, kStepMarginSamples)
      << after.skips << " skips, " << after.repeats << " repeats, " << after.silences
      << " silences";
}

// The byte offset is a timestamp: the audio lost while nobody read is given back as silence in
// its place, so what comes after the stall is at its wall-clock offset again.
TEST(StalledReader, AfterATenSecondStallTheByteOffsetIsBackOnWallTime) {
  constexpr auto kLongStall = 10s;
  constexpr double kAllowedBytes = 0.020 * kBytesPerSecond;
  PrivateSession session;
  auto player =
      playUnrelated(session, toneFile(session, "tone", {.frequency = 440, .seconds = 30}));
  ASSERT_TRUE(waitForSinkToPlay(session));
  auto capture = spawnCapture(session, kPipeBytes);
  ASSERT_TRUE(capture->waitForReady(10s)) << capture->stderrText();
  ASSERT_TRUE(capture->waitForBytes(bytesAtReady(*capture) + kBytesPerSecond * 3 / 2, 5s));

  const auto stalled = Clock::now();
  capture->pauseReading(true);
  std::this_thread::sleep_for(kLongStall);
  capture->drainBacklog();
  const auto resumed = Clock::now();
  capture->pauseReading(false);
  std::this_thread::sleep_for(2s);

  const auto arrivals = capture->arrivals();
  // A cycle hands on its whole quantum at its start: the largest lead over a second is one cycle
  // ahead, before the stall as after it.
  const double before = largestAheadOfClock(arrivals, stalled - 1s, stalled);
  const double after = largestAheadOfClock(arrivals, resumed + 1s, resumed + 2s);
  std::cout << "after a " << kLongStall.count()
            << " s stall: " << (after - before) / kBytesPerSecond * 1000
            << " ms ahead of the clock\n";
  EXPECT_FALSE(capture->process().waitExit(0ms)) << capture->stderrText();
  EXPECT_NEAR(after - before, 0, kAllowedBytes);
}

}  // namespace
}  // namespace sac::e2e
