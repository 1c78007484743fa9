// The timeline on its own, block by block, with the clock given by the test: where sound lands
// against the clock, and that no sound is ever cut or repeated to get it there.
//
// Sound in these tests is numbered: its k-th sample is soundValue(k), never silent. At the output
// rate the resampler passes samples on unchanged, so the sound in the output, silence left out,
// must be 0, 1, 2, ... exactly: a sample cut or repeated shows as a break in the numbers.
#include "capture/timeline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/stream_resampler.hpp"
#include "capture/block_queue.hpp"

namespace sac {
namespace {

constexpr std::uint32_t kRate = 24000;
constexpr std::int64_t kMs = 1'000'000;
// Samples of the output per millisecond.
constexpr std::int64_t kPerMs = kRate / 1000;
constexpr std::int64_t kHoldBack = 50 * kPerMs;

float soundValue(std::int64_t k) {
  return 0.1f + static_cast<float>(k % 4096) / 8192.0f;
}
std::int64_t soundIndex(float value) {
  return static_cast<std::int64_t>(std::lround((value - 0.1f) * 8192.0f));
}
bool isSilent(float value) {
  return std::abs(value) < 0.5f / 32768.0f;
}

class RecordingOutput final : public TimelineOutput {
 public:
  void write(std::span<const float> samples) override {
    out.insert(out.end(), samples.begin(), samples.end());
  }
  void writeSilence(std::size_t samples) override { out.insert(out.end(), samples, 0.0f); }
  std::vector<float> out;
};

// One block of a scenario: `ms` long at the output rate, sound or silence, captured at `atMs`.
struct Step {
  double atMs;
  double ms;
  bool sound;
  bool discontinuity = false;
  bool lostBefore = false;
};

struct Feeder {
  explicit Feeder(TimelineRules rules = {}) : timeline(kRate, output, rules) {}
  explicit Feeder(TimelineClock& clock) : timeline(kRate, output, clock) {}

  // Returns the position the block's first sample was placed at.
  std::int64_t add(const Step& step, std::uint32_t rate = kRate) {
    const auto count = static_cast<std::size_t>(std::llround(step.ms * rate / 1000));
    std::vector<float> samples(count, 0.0f);
    if (step.sound) {
      for (float& s : samples) s = soundValue(nextSound++);
    }
    const std::int64_t before = timeline.placedSamples();
    timeline.add(Timeline::Block{samples, rate,
                                 static_cast<std::int64_t>(std::llround(step.atMs * kMs)),
                                 step.discontinuity, step.lostBefore});
    return before;
  }

  // Every sound sample written once, in order; the silence between them counted.
  void expectSoundIntact() const {
    std::int64_t expected = 0;
    for (const float v : output.out) {
      if (isSilent(v)) continue;
      ASSERT_EQ(soundIndex(v), expected % 4096) << "sound sample " << expected;
      ++expected;
    }
    EXPECT_EQ(expected, nextSound) << "sound samples lost";
  }

  // Where the n-th sound sample was written in the output.
  std::optional<std::int64_t> positionOfSound(std::int64_t n) const {
    std::int64_t seen = 0;
    for (std::size_t i = 0; i < output.out.size(); ++i) {
      if (isSilent(output.out[i])) continue;
      if (seen++ == n) return static_cast<std::int64_t>(i);
    }
    return std::nullopt;
  }

  RecordingOutput output;
  Timeline timeline;
  std::int64_t nextSound = 0;
};

// A scenario: blocks in order; then the sound sample `watched` must have been placed at
// `expectedAtMs` of the output (within `slackMs`), and the output must end where the clock says
// the last block ended (within `endSlackMs`).
struct Scenario {
  std::string name;
  std::vector<Step> steps;
  std::int64_t watched;
  double expectedAtMs;
  double slackMs;
  double endSlackMs;
};

class TimelineScenario : public testing::TestWithParam<Scenario> {};

TEST_P(TimelineScenario, SoundLandsOnTheClockAndNoneIsCutOrRepeated) {
  const Scenario& s = GetParam();
  Feeder feeder;
  for (const Step& step : s.steps) feeder.add(step);
  const Step& last = s.steps.back();
  const double endMs = last.atMs + last.ms;
  EXPECT_NEAR(static_cast<double>(feeder.timeline.placedSamples()) / kPerMs, endMs, s.endSlackMs);
  feeder.timeline.flush();
  feeder.expectSoundIntact();
  const std::optional<std::int64_t> at = feeder.positionOfSound(s.watched);
  ASSERT_TRUE(at.has_value());
  EXPECT_NEAR(static_cast<double>(*at) / kPerMs, s.expectedAtMs, s.slackMs);
}

std::vector<Step> steady(double fromMs, int blocks, double blockMs, bool sound) {
  std::vector<Step> steps;
  for (int i = 0; i < blocks; ++i) steps.push_back({fromMs + i * blockMs, blockMs, sound});
  return steps;
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Placement, TimelineScenario,
    testing::Values(
        // Blocks that follow each other exactly are written as they come.
        Scenario{"Steady", steady(0, 20, 20, true), 240, 10, 0, 0},
        // Idle, then sound on time.
        Scenario{"SoundAfterSilence", steady(0, 10, 20, false) + steady(200, 10, 20, true), 0, 200,
                 0, 0},
        // A gap of 60 ms with nothing delivered (the graph stood still): silence in its place,
        // the sound after it on time.
        Scenario{"RealGapIsSilenceInPlace", steady(0, 10, 20, true) + steady(260, 10, 20, true),
                 4800, 260, 0, 0},
        // A 5 ms jump forward inside sound (jitter, drift) inserts nothing inside the sound:
        // it waits for the next silence, which takes it up.
        Scenario{"SmallGapInSoundWaitsForSilence",
                 steady(0, 10, 20, true) + steady(205, 10, 20, true) + steady(405, 10, 20, false),
                 4800, 200, 0, 0.5},
        // The same jump where silence is: taken up there.
        Scenario{"SmallGapInSilenceIsTakenUpAtOnce",
                 steady(0, 10, 20, false) + steady(205, 10, 20, false) + steady(405, 5, 20, true),
                 0, 405, 0.5, 0.5},
        // A new driver's first block 30 ms before the end of what is queued, after silence: the
        // silence before it goes, the sound starts on time.
        Scenario{"BackwardJumpAfterSilence", steady(0, 10, 20, false) + steady(170, 10, 20, true),
                 0, 170, 0, 0},
        // The same inside sound: nothing is cut, the sound is written late and the lead is
        // taken back in the next silence.
        Scenario{"BackwardJumpInSoundIsWrittenLate",
                 steady(0, 10, 20, true) + steady(170, 10, 20, true) + steady(370, 10, 20, false),
                 4800, 200, 0, 0.5},
        // A discontinuity the system reports, even a short one, is audio missing: silence in
        // place.
        Scenario{"DiscontinuityIsAGap",
                 steady(0, 10, 20, true) + std::vector<Step>{{205, 20, true, true}} +
                     steady(225, 9, 20, true),
                 4800, 205, 0, 0},
        // Blocks the queue dropped: silence in their place.
        Scenario{"LostBlocksAreSilenceInTheirPlace",
                 steady(0, 10, 20, true) + std::vector<Step>{{1200, 20, true, false, true}} +
                     steady(1220, 9, 20, true),
                 4800, 1200, 0, 0}),
    [](const testing::TestParamInfo<Scenario>& info) { return info.param.name; });

TEST(Timeline, ARateChangeResamplesEachRunOnceAndKeepsTheClock) {
  Feeder feeder;
  // 1 s of a tone at 48000 Hz, then (after the graph's pause) 1 s at 44100 Hz.
  auto tone = [](std::uint32_t rate, std::size_t frames, std::int64_t first) {
    std::vector<float> v(frames);
    for (std::size_t i = 0; i < frames; ++i) {
      v[i] = 0.5f *
             static_cast<float>(std::sin(2 * std::numbers::pi * 440 * double(first + i) / rate));
    }
    return v;
  };
  std::int64_t frame = 0;
  for (int i = 0; i < 50; ++i) {
    const auto block = tone(48000, 960, frame);
    feeder.timeline.add({block, 48000, i * 20 * kMs, false, false});
    frame += 960;
  }
  frame = 0;
  for (int i = 0; i < 50; ++i) {
    const auto block = tone(44100, 882, frame);
    feeder.timeline.add({block, 44100, 1100 * kMs + i * 20 * kMs, false, false});
    frame += 882;
  }
  // The pause became silence, the output ends on the clock.
  EXPECT_NEAR(feeder.timeline.placedSamples(), 2100 * kPerMs, 2 * kPerMs);
  feeder.timeline.flush();
  const auto& out = feeder.output.out;
  // Each run is the tone at the output rate: its level holds within a second.
  auto rms = [&](std::int64_t fromMs, std::int64_t ms) {
    double sum = 0;
    for (std::int64_t i = fromMs * kPerMs; i < (fromMs + ms) * kPerMs; ++i) sum += out[i] * out[i];
    return std::sqrt(sum / static_cast<double>(ms * kPerMs));
  };
  EXPECT_NEAR(rms(100, 800), 0.5 / std::sqrt(2), 0.01);
  EXPECT_NEAR(rms(1010, 80), 0.0, 0.001);
  EXPECT_NEAR(rms(1200, 800), 0.5 / std::sqrt(2), 0.01);
}

// The resampler's filter still holds the last half millisecond of a run when a gap starts: that
// comes out before the gap's silence, not after it in front of the next run.
TEST(Timeline, TheSoundBeforeAGapEndsBeforeItsSilence) {
  Feeder feeder;
  // 500 ms of +0.5 at 48000 Hz, nothing for 100 ms (the graph stood still), then 500 ms of -0.5.
  const std::vector<float> before(960, 0.5f);
  const std::vector<float> after(960, -0.5f);
  for (int i = 0; i < 25; ++i) feeder.timeline.add({before, 48000, i * 20 * kMs, false, false});
  for (int i = 0; i < 25; ++i) {
    feeder.timeline.add({after, 48000, 600 * kMs + i * 20 * kMs, false, false});
  }
  feeder.timeline.flush();
  const auto& out = feeder.output.out;
  ASSERT_GE(out.size(), static_cast<std::size_t>(1100 * kPerMs));
  // Its end is where the clock puts it, the filter's delay after 500 ms (the output lags the input
  // by that much throughout)...
  const auto delay = static_cast<std::int64_t>(
      std::lround(audio::StreamResampler(48000, kRate).delayInInputSamples() / 2));
  EXPECT_GT(out[500 * kPerMs + delay - 2], 0.4f);
  // ...and none of the first run is left for after the gap (the second run's start rings by a
  // few hundredths of its level).
  for (std::int64_t i = 502 * kPerMs; i < static_cast<std::int64_t>(out.size()); ++i) {
    ASSERT_LE(out[i], 0.05f) << "sample " << i << " at " << i / kPerMs << " ms";
  }
  EXPECT_NEAR(out[700 * kPerMs], -0.5f, 0.01f);
}

TEST(Timeline, TheLast50MsWaitSoundAndSilenceAlike) {
  Feeder feeder;
  for (int i = 0; i < 4; ++i) feeder.add({i * 20.0, 20, false});
  EXPECT_EQ(static_cast<std::int64_t>(feeder.output.out.size()), 30 * kPerMs);
  feeder.add({80, 20, true});
  feeder.add({100, 20, true});
  // The bytes keep one delay behind the clock, whatever they carry.
  EXPECT_EQ(static_cast<std::int64_t>(feeder.output.out.size()), 70 * kPerMs);
}

TEST(Timeline, BlocksWithoutATimeAreWrittenAsTheyComeAndNothingIsFilledIn) {
  RecordingOutput output;
  Timeline timeline(kRate, output);
  const std::vector<float> block(480, 0.25f);
  timeline.add({block, kRate, std::nullopt, false, false});
  timeline.add({block, kRate, std::nullopt, true, true});
  // Nothing is held back and nothing is added, whatever the clock says.
  EXPECT_EQ(output.out.size(), 960u);
  timeline.fillTo(10'000 * kMs);
  EXPECT_EQ(output.out.size(), 960u);
  EXPECT_FALSE(timeline.dueAt(0).has_value());
}

TEST(Timeline, ABlockWithoutATimeInATimedStreamFollowsTheOneBeforeAndKeepsTheClock) {
  Feeder feeder;
  feeder.add({0, 20, true});
  const std::vector<float> untimed(20 * kPerMs, 0.25f);
  feeder.timeline.add({untimed, kRate, std::nullopt, false, false});
  feeder.timeline.fillTo(1000 * kMs);
  // The clock kept its origin: silence still fills up to 100 ms before now.
  EXPECT_EQ(feeder.timeline.placedSamples(), 900 * kPerMs);
}

TEST(Timeline, ASystemThatSendsNothingGetsSilenceUpToShortlyBeforeNow) {
  Feeder feeder;
  feeder.add({0, 20, true});
  feeder.timeline.fillTo(1000 * kMs);
  // Up to 100 ms before now.
  EXPECT_EQ(feeder.timeline.placedSamples(), 900 * kPerMs);
  EXPECT_EQ(static_cast<std::int64_t>(feeder.output.out.size()), 900 * kPerMs - kHoldBack);
  // Sound that arrives after the fill, captured 950 ms in, lands there; sound that was late
  // (captured 880 ms in, behind the fill) takes the silence just before it back.
  feeder.add({950, 20, true});
  feeder.timeline.flush();
  EXPECT_EQ(feeder.positionOfSound(480), 950 * kPerMs);

  Feeder late;
  late.add({0, 20, true});
  late.timeline.fillTo(1000 * kMs);
  late.add({880, 20, true});
  late.timeline.flush();
  EXPECT_EQ(late.positionOfSound(480), 880 * kPerMs);
  late.expectSoundIntact();
}

TEST(Timeline, StreamsOnOneClockPutTheSameTimeAtTheSamePlace) {
  TimelineClock clock;
  Feeder first(clock);
  Feeder second(clock);
  for (const Step& step : steady(1000, 50, 10, false)) first.add(step);
  // The second stream's first block, captured 300 ms after the first stream's, and one of the
  // first stream's whose time jumps (a driver of its own): both land where their times say.
  second.add({1300, 20, true});
  second.add({1320, 20, true});
  first.add({1600, 20, true});
  first.timeline.flush();
  second.timeline.flush();
  EXPECT_EQ(second.positionOfSound(0), 300 * kPerMs);
  EXPECT_EQ(first.positionOfSound(0), 600 * kPerMs);
  second.expectSoundIntact();
}

TEST(Timeline, AStreamStartedBeforeItsFirstBlockCountsSilenceFromItsStart) {
  Feeder started;
  started.timeline.startAt(0);
  started.timeline.fillTo(1000 * kMs);
  EXPECT_EQ(started.timeline.placedSamples(), 900 * kPerMs);
  started.add({1200, 20, true});
  started.timeline.flush();
  EXPECT_EQ(started.positionOfSound(0), 1200 * kPerMs);

  // A start after the first block changes nothing: the block set the clock.
  Feeder late;
  late.add({0, 20, true});
  late.timeline.startAt(500 * kMs);
  late.timeline.fillTo(1000 * kMs);
  EXPECT_EQ(late.timeline.placedSamples(), 900 * kPerMs);
}

// An output clock 100 ppm fast or slow against the host's for ten minutes, with speech-like
// sound: 2.5 s of sound, 0.5 s of pause. The count never strays further than the drift of one
// stretch of sound, nothing is lost, and the end is on the clock.
class TimelineDrift : public testing::TestWithParam<double> {};

TEST_P(TimelineDrift, TenMinutesStayOnTheClockWithoutLosingSound) {
  const double ppm = GetParam();
  Feeder feeder;
  const double blockMs = 1024.0 / 48.0 / 2.0;  // 512 frames at 24 kHz, nominally
  const double hostMsPerBlock = blockMs * (1.0 + ppm * 1e-6);
  double worstMs = 0;
  for (int i = 0; i * blockMs < 600'000; ++i) {
    const double at = i * hostMsPerBlock;
    const bool sound = std::fmod(i * blockMs, 3000.0) < 2500.0;
    const std::int64_t placedAt = feeder.add({at, blockMs, sound});
    worstMs = std::max(worstMs, std::abs(static_cast<double>(placedAt) / kPerMs - at));
  }
  std::cout << ppm << " ppm over ten minutes: at most " << worstMs << " ms off the clock\n";
  EXPECT_LT(worstMs, 3.0);
  feeder.timeline.flush();
  feeder.expectSoundIntact();
}

INSTANTIATE_TEST_SUITE_P(PlusMinus100ppm, TimelineDrift, testing::Values(100.0, -100.0));

// A reader that stalls: the queue keeps the newest 2 s and drops the oldest; the timeline puts
// silence where the dropped blocks were, so what follows is at its place on the clock.
TEST(Timeline, AfterAStalledReaderTheNewestAudioIsOnTheClockAndTheLostSpanIsSilence) {
  BlockQueue queue(2 * kRate, 4096);
  Feeder feeder;
  std::vector<float> block(480);
  std::vector<float> popped(BlockQueue::kMostRecordSamples);
  auto drain = [&] {
    std::optional<std::int64_t> firstMs;
    bool lost = false;
    while (const auto p = queue.pop(popped)) {
      if (!firstMs) {
        firstMs = *p->captureTimeNs / kMs;
        lost = p->lostBefore;
      }
      feeder.timeline.add({std::span<const float>(popped.data(), p->samples), p->rate,
                           p->captureTimeNs, p->discontinuity, p->lostBefore});
    }
    return std::pair(firstMs, lost);
  };
  // 20 ms blocks of sound numbered by the time they were captured: 1 s read as it comes, then
  // 9 s while nobody reads.
  std::int64_t k = 0;
  for (int i = 0; i < 500; ++i) {
    for (float& s : block) s = soundValue(k++);
    queue.push(CapturedBlock{block, kRate, i * 20 * kMs, false});
    if (i < 50) {
      EXPECT_EQ(drain().first, i * 20);
    }
  }
  EXPECT_GT(queue.droppedRecords(), 0u);
  // The newest 2 s were kept, and the reader learns that some went before them.
  const auto [firstKept, lost] = drain();
  EXPECT_EQ(firstKept, 8000);
  EXPECT_TRUE(lost);
  EXPECT_EQ(feeder.timeline.placedSamples(), 10'000 * kPerMs);
  feeder.timeline.flush();
  const auto& out = feeder.output.out;
  ASSERT_EQ(static_cast<std::int64_t>(out.size()), 10'000 * kPerMs);
  // Each kept sample at the place it was captured, the lost span silent.
  for (std::int64_t i = 0; i < 10'000 * kPerMs; ++i) {
    if (i >= 1000 * kPerMs && i < 8000 * kPerMs) {
      ASSERT_TRUE(isSilent(out[i])) << i;
    } else {
      ASSERT_EQ(soundIndex(out[i]), i % 4096) << i;
    }
  }
}

}  // namespace
}  // namespace sac
