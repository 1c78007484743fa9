// The stream never skips or repeats: with nothing playing, silence keeps the byte count in step
// with the clock; with sound playing, the capture is as continuous as what the sink played.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "e2e_support.hpp"
#include "graph_profile.hpp"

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

// Every sample the sink played comes through, once and in order. A busy machine may hold the
// whole graph up (the player, the sink and the capture alike), so the capture is judged against
// the sink's monitor recorded in the same seconds: it may skip or repeat no more of the sound than
// that recording did. Silence is no fault here: where the graph stood still the capture fills the
// time with silence, which keeps its byte count on the clock, and a recorder of the monitor just
// goes on; the tests of the byte count hold the capture to the clock.
TEST(Continuity, PlayedSoundComesThroughWholeLikeTheSinksMonitor) {
  constexpr double kSeconds = 5;
  // A quantum is 1024 samples at 24 kHz: a fault costs at least that much, far beyond this.
  constexpr double kMarginSamples = 24;
  PrivateSession session;
  auto player = playUnrelated(
      session,
      toneFile(session, "ramp", {.frequency = 1, .waveform = Waveform::ramp, .seconds = 30}));
  auto monitor = recordSinkMonitor(session);
  ASSERT_TRUE(waitForSinkToPlay(session));
  auto capture = spawnCapture(session);
  ASSERT_TRUE(capture->waitForReady(10s)) << capture->stderrText();
  const auto from = *capture->readyAt() + 1s;
  const auto to =
      from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kSeconds));
  std::this_thread::sleep_until(to + 500ms);

  struct Judged {
    const char* name;
    RampKept kept;
  };
  std::vector<Judged> judged;
  for (const auto& [name, run] :
       {std::pair{"capture", capture.get()}, {"monitor", monitor.get()}}) {
    const std::size_t start = bytesAt(*run, from);
    const auto samples = window(run->bytes(), start, kSeconds);
    ASSERT_GE(samples.size(), static_cast<std::size_t>(kSeconds * kCaptureRate * 0.9)) << name;
    judged.push_back({name, followRamp(samples, kCaptureRate)});
    const RampKept& k = judged.back().kept;
    std::cout << name << ": level " << k.level << ", " << k.silences << " silences ("
              << k.silentSamples / kCaptureRate * 1000 << " ms), skipped "
              << k.skippedSamples / kCaptureRate * 1000 << " ms in " << k.skips << ", repeated "
              << k.repeatedSamples / kCaptureRate * 1000 << " ms in " << k.repeats << "\n";
  }
  const RampKept& captured = judged[0].kept;
  const RampKept& played = judged[1].kept;
  EXPECT_NEAR(captured.level, 0.5, 0.03);
  EXPECT_LE(captured.skippedSamples, played.skippedSamples + kMarginSamples);
  EXPECT_LE(captured.repeatedSamples, played.repeatedSamples + kMarginSamples);
}

// The byte count is a timestamp also when sound starts and stops from idle: each start moves the
// capture from the idle driver onto the output's driver and each stop moves it back.
TEST(Continuity, ShortSoundsFromIdleKeepTheByteCountOnTheClock) {
  constexpr int kSounds = 5;
  constexpr double kAllowedBytes = 0.020 * kBytesPerSecond;
  PrivateSession session;
  const auto wav = toneFile(session, "short", {.frequency = 440, .seconds = 0.3});
  auto capture = spawnCapture(session);
  ASSERT_TRUE(capture->waitForReady(10s)) << capture->stderrText();
  std::this_thread::sleep_for(700ms);
  const auto start = Clock::now();
  for (int i = 0; i < kSounds; ++i) {
    auto player = playUnrelated(session, wav);
    const auto deadline = Clock::now() + 5s;
    while (player->running() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(600ms);
  }
  const auto end = Clock::now();

  const auto arrivals = capture->arrivals();
  ASSERT_FALSE(arrivals.empty());
  auto largestAhead = [&](Clock::time_point from, Clock::time_point to) {
    return largestAheadOfClock(arrivals, from, to);
  };
  const double before = largestAhead(start - 500ms, start);
  const double during = largestAhead(start, end) - before;
  const double after = largestAhead(end - 500ms, end) - before;
  std::cout << kSounds << " sounds from idle: at most " << during / kBytesPerSecond * 1000
            << " ms ahead of the clock, " << after / kBytesPerSecond * 1000 << " ms at the end\n";
  EXPECT_LE(during, kAllowedBytes);
  EXPECT_NEAR(after, 0, kAllowedBytes);
}

// Runs of sound in a recording, split where it is silent for a tenth of a second or more.
std::vector<std::span<const std::int16_t>> sounds(std::span<const std::int16_t> samples) {
  constexpr std::size_t kPause = 2400;
  constexpr double kSilentLevel = 16;
  std::vector<std::span<const std::int16_t>> found;
  std::size_t start = 0;
  std::size_t lastLoud = 0;
  bool inSound = false;
  for (std::size_t n = 0; n < samples.size(); ++n) {
    if (std::abs(static_cast<double>(samples[n])) <= kSilentLevel) {
      if (inSound && n - lastLoud >= kPause) {
        found.push_back(samples.subspan(start, lastLoud + 1 - start));
        inSound = false;
      }
      continue;
    }
    if (!inSound) start = n;
    inSound = true;
    lastLoud = n;
  }
  if (inSound) found.push_back(samples.subspan(start, lastLoud + 1 - start));
  return found;
}

// Sounds that start from idle move the capture from the idle driver onto the output's driver and
// back, at any quantum that other applications ask for: none of them may come through with sound
// cut out or played twice. Each sound is part of a ramp, so what the capture kept of it is counted
// against the source. A machine that holds the graph up holds the player up too, which delays
// its sound without cutting it, so the count is held to none however busy the machine is, with
// one exception: a player that misses its cycle loses sound itself, before any consumer sees it
// (on a quiet machine, 14 ms of one sound were missing from the sink's monitor and one quantum of
// it from the capture). A sound that the sink's monitor, recorded in the same seconds, shows cut
// at the same time is left out of the capture's count. That is all the monitor is used for:
// pw-record takes its buffers on an ordinary thread, and at short quanta on a busy machine it
// loses some in most sounds.
class SoundsFromIdle : public testing::TestWithParam<int> {};

TEST_P(SoundsFromIdle, NoneIsCutOrRepeated) {
  constexpr int kSounds = 40;
  // Half a ramp's period: 6000 samples from its foot to above its middle.
  constexpr double kRampHz = 2;
  constexpr double kPeriod = kCaptureRate / kRampHz;
  // Every tenth of a second: a frame repeated or dropped in each 1024-frame cycle adds up to more
  // than the noise of a step by then.
  constexpr double kCompareEvery = kCaptureRate / 10;
  constexpr double kStepNoise = 1.5;
  PrivateSession session;
  ASSERT_EQ(runToCompletion({"/usr/bin/pw-metadata", "-n", "settings", "0", "clock.force-quantum",
                             std::to_string(GetParam())},
                            session.environment(), 10s),
            0);
  const auto wav =
      toneFile(session, "ramp", {.frequency = kRampHz, .waveform = Waveform::ramp, .seconds = 0.4});
  auto monitor = recordSinkMonitor(session);
  auto capture = spawnCapture(session);
  ASSERT_TRUE(capture->waitForReady(10s)) << capture->stderrText();
  std::this_thread::sleep_for(500ms);
  const auto start = Clock::now();
  for (int i = 0; i < kSounds; ++i) {
    auto player = playUnrelated(session, wav);
    const auto deadline = Clock::now() + 5s;
    while (player->running() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(400ms);
  }
  std::this_thread::sleep_for(300ms);

  // Where each recording's edited sounds start, in samples from the same moment.
  std::vector<std::ptrdiff_t> edited[2];
  const std::pair<const char*, CaptureRun*> runs[] = {{"capture", capture.get()},
                                                      {"monitor", monitor.get()}};
  for (int r = 0; r < 2; ++r) {
    const auto& [name, run] = runs[r];
    const auto all = run->bytes();
    const auto samples =
        window(all, bytesAt(*run, start - 200ms), all.size() / kBytesPerSecond + 1);
    const auto heard = sounds(samples);
    double worst = 0;
    for (const auto sound : heard) {
      const RampKept kept = followRamp(sound, kPeriod, kCompareEvery);
      const double moved = std::max(
          {kept.skippedSamples, kept.repeatedSamples, std::abs(kept.netSkippedWithinSound)});
      if (moved > kStepNoise) edited[r].push_back(sound.data() - samples.data());
      worst = std::max(worst, moved);
    }
    std::cout << name << ": " << heard.size() << " sounds, " << edited[r].size()
              << " with sound cut or repeated, at worst " << worst / kCaptureRate * 1000 << " ms\n";
    // More when the graph stood still in the middle of one for a tenth of a second or more.
    if (r == 0) {
      EXPECT_GE(heard.size(), static_cast<std::size_t>(kSounds));
    }
  }
  // The same sound starts at nearly the same place in both (the two differ by their delays).
  constexpr auto kSameSound = static_cast<std::ptrdiff_t>(kCaptureRate * 0.3);
  int capturesOwn = 0;
  for (const std::ptrdiff_t at : edited[0]) {
    const bool monitorToo = std::any_of(edited[1].begin(), edited[1].end(), [&](std::ptrdiff_t m) {
      return std::abs(m - at) < kSameSound;
    });
    std::cout << "the capture's sound at " << static_cast<double>(at) / kCaptureRate << " s"
              << (monitorToo ? " was cut in the sink's monitor too\n"
                             : " was whole in the monitor\n");
    if (!monitorToo) ++capturesOwn;
  }
  EXPECT_EQ(capturesOwn, 0);
}

INSTANTIATE_TEST_SUITE_P(Quantum, SoundsFromIdle, testing::Values(256, 1024));

// The graph changes its rate (asked to, or for a player at another rate while nothing else
// plays): the capture goes on at 24000 Hz, so the tone keeps its pitch and level, and the byte
// count stays on the clock across the pause the change brings.
TEST(Continuity, AChangeOfTheGraphsRateKeepsPitchLevelAndTime) {
  constexpr double kAllowedBytes = 0.020 * kBytesPerSecond;
  PrivateSession session;
  auto player =
      playUnrelated(session, toneFile(session, "tone", {.frequency = 440, .seconds = 30}));
  ASSERT_TRUE(waitForSinkToPlay(session));
  auto capture = spawnCapture(session);
  ASSERT_TRUE(capture->waitForReady(10s)) << capture->stderrText();
  const std::size_t before = bytesAtReady(*capture) + kBytesPerSecond / 2;
  ASSERT_TRUE(capture->waitForBytes(before + kBytesPerSecond, 10s));

  GraphProfiler profiler(session);
  std::this_thread::sleep_for(500ms);
  const auto changed = Clock::now();
  ASSERT_EQ(
      runToCompletion({"/usr/bin/pw-metadata", "-n", "settings", "0", "clock.force-rate", "44100"},
                      session.environment(), 10s),
      0);
  // PipeWire applies the new rate when the graph next settles, not at once: wait until the
  // profiler shows the new cycle.
  const auto deadline = Clock::now() + 10s;
  while (Clock::now() < deadline) {
    const GraphProfile sofar = profiler.sofar();
    if (sofar.cycles > 0 && sofar.lastPeriodUs != sofar.firstPeriodUs) break;
    std::this_thread::sleep_for(50ms);
  }
  const auto switched = Clock::now();
  const std::size_t after = capture->arrivals().back().totalBytes + kBytesPerSecond;
  ASSERT_TRUE(capture->waitForBytes(after + kBytesPerSecond, 10s));
  const GraphProfile profile = profiler.stop();
  // The graph did change: its cycle now lasts a whole number of frames at 44100 Hz (PipeWire may
  // pick another quantum with the rate, so the length alone does not tell).
  ASSERT_GT(profile.cycles, 10u);
  const double framesAt44100 = profile.lastPeriodUs * 44100 / 1e6;
  ASSERT_NE(profile.lastPeriodUs, profile.firstPeriodUs);
  ASSERT_NEAR(framesAt44100, std::round(framesAt44100), 0.1)
      << profile.firstPeriodUs << " us, then " << profile.lastPeriodUs << " us";

  // The level over tenths of a second: after the change the count may still be evening out a
  // few milliseconds, a frame per cycle, which moves the pitch by a fraction of a hertz for a
  // while (a whole second's bin would see that as a lower level). The median tenth: a busy
  // machine may hold the graph up for part of one, which the capture fills with silence.
  for (const std::size_t from : {before, after}) {
    const auto heard = window(capture->bytes(), from, 1);
    EXPECT_EQ(strongestFrequency(heard, 400, 500), 440) << "from byte " << from;
    std::vector<double> levels;
    for (std::size_t at = 0; at + 2400 <= heard.size(); at += 2400) {
      levels.push_back(toneAmplitude(std::span(heard).subspan(at, 2400), 440));
    }
    ASSERT_FALSE(levels.empty());
    std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
    EXPECT_NEAR(levels[levels.size() / 2], 0.5, 0.03) << "from byte " << from;
  }

  // Right after a cycle the count is one cycle ahead, since a cycle hands on its whole quantum at
  // its start; the cycle has another length after the change.
  const auto arrivals = capture->arrivals();
  auto largestAhead = [&](Clock::time_point from, Clock::time_point to) {
    return largestAheadOfClock(arrivals, from, to);
  };
  const double cycleBefore = kBytesPerSecond * profile.firstPeriodUs / 1e6;
  const double cycleAfter = kBytesPerSecond * profile.lastPeriodUs / 1e6;
  const double drift = (largestAhead(switched + 1s, arrivals.back().at + 1ms) - cycleAfter) -
                       (largestAhead(changed - 1s, changed) - cycleBefore);
  std::cout << "across the change of rate: " << drift / kBytesPerSecond * 1000
            << " ms ahead of the clock\n";
  EXPECT_NEAR(drift, 0, kAllowedBytes);
}

}  // namespace
}  // namespace sac::e2e
