// The core's listener in-process: a stop becomes a failed end with the system's words; blocks with
// times go through the writer thread onto the clock, also past a reader that stalls.
#include "capture/timeline_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "recording_host.hpp"

namespace sac {
namespace {

TEST(TimelineWriter, AStopEndsTheCaptureAsFailedWithTheSystemsWords) {
  test::RecordingHost host;
  TimelineWriter listener(host);
  listener.captureStopped("The device went away.\n");
  ASSERT_EQ(host.ends.size(), 1u);
  EXPECT_EQ(host.ends[0].reported, EndReason::captureFailed);
  EXPECT_EQ(host.ends[0].description, "The device went away.\n");
  EXPECT_EQ(host.ends[0].exitReason, EndReason::captureFailed);
}

// Polls until `host` has been written `bytes`, for up to 10 s; returns what it holds then.
std::vector<std::uint8_t> waitForBytes(test::RecordingHost& host, std::size_t bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<std::uint8_t> all;
  while (std::chrono::steady_clock::now() < deadline) {
    all = host.written();
    if (all.size() >= bytes) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return all;
}

std::int16_t sampleAt(const std::vector<std::uint8_t>& pcm, std::size_t index) {
  return static_cast<std::int16_t>(pcm[2 * index] | (pcm[2 * index + 1] << 8));
}

// Two streams from two delivery threads with the same capture times, the second opened by the
// backend: the output is their sum sample by sample, and neither stream's audio is missing.
TEST(TimelineWriter, StreamsFromTwoThreadsAreSummedOnTheClock) {
  test::RecordingHost host;
  TimelineWriter::Settings settings;
  constexpr std::int64_t kStartNs = 5'000'000'000;
  // The clock stands still, so only the blocks decide what is written.
  settings.clock = [] { return kStartNs; };
  auto writer = std::make_unique<TimelineWriter>(host, settings);
  const std::optional<std::uint32_t> second = writer->openStream();
  ASSERT_EQ(second, 1u);
  auto deliver = [&](std::uint32_t stream, float value) {
    const std::vector<float> block(240, value);
    for (std::int64_t i = 0; i < 50; ++i) {
      writer->captured(CapturedBlock{block, 24000, kStartNs + i * 10'000'000, false, stream});
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  std::thread first(deliver, 0, 0.25f);
  std::thread other(deliver, *second, 0.125f);
  first.join();
  other.join();
  // 500 ms delivered, the last 50 ms held back.
  const std::vector<std::uint8_t> pcm = waitForBytes(host, 450 * 48);
  writer.reset();
  ASSERT_EQ(pcm.size(), 450u * 48);
  for (std::size_t i = 0; i < pcm.size() / 2; ++i) {
    // The sum, within the quantiser's rounding (either stream alone is thousands of steps off).
    ASSERT_NEAR(sampleAt(pcm, i), 0.375 * 32767, 1.0) << "sample " << i;
  }
}

// A host whose reader stops reading for a while: each write blocks while it is stalled, and the
// test can wait until one is.
class StallingHost final : public CaptureHost {
 public:
  void writePcm(std::span<const std::uint8_t> pcm) override {
    std::unique_lock lock(mutex_);
    if (stalled_) {
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !stalled_; });
      held_ = false;
    }
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
      samples_.push_back(static_cast<std::int16_t>(pcm[i] | (pcm[i + 1] << 8)));
    }
  }
  void ready() override {}
  void end(const CaptureEnd&) override {}

  void stall(bool stalled) {
    std::lock_guard lock(mutex_);
    stalled_ = stalled;
    changed_.notify_all();
  }
  bool awaitStalledWrite() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return held_; });
  }
  std::vector<std::int16_t> samples() {
    std::lock_guard lock(mutex_);
    return samples_;
  }
  std::size_t bytes() {
    std::lock_guard lock(mutex_);
    return samples_.size() * 2;
  }
  std::size_t soundSamples() {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(samples_.begin(), samples_.end(), [](std::int16_t s) { return s != 0; }));
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stalled_ = false;
  bool held_ = false;
  std::vector<std::int16_t> samples_;
};

// A stream opened while the writer is in the middle of writing another's blocks (held by its
// reader): the blocks of the first stream still queued wait for the new one, whose first audio is
// in the mix, not passed by.
TEST(TimelineWriter, AStreamOpenedWhileTheWriterIsHeldByItsReaderKeepsItsFirstAudio) {
  StallingHost host;
  constexpr std::int64_t kStartNs = 10'000'000'000;
  constexpr std::int64_t kBlockNs = 10'000'000;
  auto now = std::make_shared<std::atomic<std::int64_t>>(kStartNs);
  TimelineWriter::Settings settings;
  settings.clock = [now] { return now->load(); };
  auto writer = std::make_unique<TimelineWriter>(host, settings);
  const std::vector<float> first(480, 0.25f);
  const std::vector<float> other(480, 0.125f);
  host.stall(true);
  // 100 ms of the first stream: the writer wakes and is held writing it.
  for (std::int64_t i = 0; i < 10; ++i) {
    writer->captured(CapturedBlock{first, 48000, kStartNs + i * kBlockNs, false, 0});
  }
  ASSERT_TRUE(host.awaitStalledWrite());
  now->store(kStartNs + 10 * kBlockNs);
  const std::optional<std::uint32_t> second = writer->openStream();
  ASSERT_EQ(second, 1u);
  // Both deliver 100 ... 600 ms.
  for (std::int64_t i = 10; i < 60; ++i) {
    writer->captured(CapturedBlock{first, 48000, kStartNs + i * kBlockNs, false, 0});
    writer->captured(CapturedBlock{other, 48000, kStartNs + i * kBlockNs, false, *second});
  }
  host.stall(false);
  writer->captureStopped("The device went away.");
  writer.reset();
  // Output samples 2400 ... 14400 are 100 ... 600 ms; the second stream's first millisecond is
  // its resampler filling.
  const std::vector<std::int16_t> samples = host.samples();
  ASSERT_GE(samples.size(), 14400u);
  std::size_t alone = 0;
  for (std::size_t i = 2424; i < 14400; ++i) {
    if (std::abs(samples[i] - 0.25 * 32767) <= 2) ++alone;
  }
  EXPECT_EQ(alone, 0u) << alone / 24 << " ms of the second stream is missing from the mix";
}

// A system that delivers nothing while nothing plays: the silence is counted from the start the
// backend reports, not from a first block that may never come.
TEST(TimelineWriter, ACaptureStartedWhileNothingPlaysCountsSilenceFromItsStart) {
  test::RecordingHost host;
  TimelineWriter::Settings settings;
  settings.clock = [] { return std::int64_t{2'000'000'000}; };
  settings.idleLook = std::chrono::milliseconds(10);
  auto writer = std::make_unique<TimelineWriter>(host, settings);
  writer->capturingSince(1'000'000'000);
  // Silence up to 100 ms before now, less the 50 ms held back.
  const std::vector<std::uint8_t> pcm = waitForBytes(host, 850 * 48);
  writer.reset();
  ASSERT_EQ(pcm.size(), 850u * 48);
  EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](std::uint8_t b) { return b == 0; }));
}

// The writer thread against a delivery thread that hands over 10 ms blocks in real time and a
// reader that stalls for longer than the queue holds: the delivery never waits, and once the
// reader is back the byte count is where the clock says, the lost span written as silence.
TEST(TimelineWriter, AfterAReaderStallsTheByteCountIsBackOnTheClock) {
  using namespace std::chrono;
  StallingHost host;
  TimelineWriter::Settings settings;
  // A queue of 0.5 s at 24000 Hz, so a 1.2 s stall loses audio.
  settings.queueSamples = 12000;
  auto writer = std::make_unique<TimelineWriter>(host, settings);
  const std::vector<float> block(240, 0.25f);
  const auto start = steady_clock::now();
  const std::int64_t startNs = monotonicNowNs();
  auto deliver = [&](milliseconds until) {
    for (auto next = steady_clock::now(); next - start < until; next += 10ms) {
      std::this_thread::sleep_until(next);
      const auto handOverStart = steady_clock::now();
      // Stamped when it was due, as a system stamps a block when it was captured: a test thread
      // that runs late on a busy machine hands over late, not with another time.
      const std::int64_t capturedNs = startNs + duration_cast<nanoseconds>(next - start).count();
      writer->captured(CapturedBlock{block, 24000, capturedNs, false});
      // Never held up by the reader, who stalls for 1.2 s (a busy machine may still preempt
      // the test's thread for a while).
      EXPECT_LT(steady_clock::now() - handOverStart, 500ms);
    }
  };
  deliver(500ms);
  host.stall(true);
  deliver(1700ms);
  host.stall(false);
  deliver(2500ms);
  // Everything delivered is on the clock, up to the hold-back, within 20 ms.
  std::this_thread::sleep_for(200ms);
  const double writtenMs = static_cast<double>(host.bytes()) / 48.0;
  const double deliveredMs =
      duration<double, std::milli>(nanoseconds(monotonicNowNs() - startNs)).count();
  writer.reset();
  std::cout << "written " << writtenMs << " ms of " << deliveredMs << " ms\n";
  // All 2.5 s delivered is placed, less the 50 ms held back; the writer may have added the
  // clock's silence after it, up to 100 ms before now.
  EXPECT_GE(writtenMs, 2500 - 50 - 10);
  EXPECT_LE(writtenMs, deliveredMs - 100 - 50 + 10);
  // Of the 1.2 s stall, what the queue could not keep (0.5 s) nor the writer hold was lost, and
  // written as silence of its length (the sound held back is at most 50 ms).
  const double lostMs = 2500 - static_cast<double>(host.soundSamples()) / 24.0;
  std::cout << "lost " << lostMs << " ms\n";
  EXPECT_GT(lostMs, 450);
  EXPECT_LT(lostMs, 800);
}

}  // namespace
}  // namespace sac
