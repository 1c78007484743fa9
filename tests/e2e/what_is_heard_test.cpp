// The capture hears every application except its parent (with all the parent's descendants) and
// itself, at the level played, as mono at 24000 Hz.
#include <gtest/gtest.h>

#include "e2e_support.hpp"

namespace sac::e2e {
namespace {

// Left and right differ so that a capture that keeps one side, or sums both, misses the level:
// the average of 0.6 and 0.2 is 0.4.
const Tone kUnrelated{.frequency = 440, .seconds = 30, .leftAmplitude = 0.6, .rightAmplitude = 0.2};
constexpr double kUnrelatedMono = 0.4;
constexpr double kParentTone = 1000;
constexpr double kDescendantTone = 1200;
constexpr double kLevelToleranceDb = 1;
constexpr double kExclusionDb = -60;

class WhatIsHeard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    try {
      session_ = new PrivateSession({.pulse = true});
    } catch (const std::exception& e) {
      std::cerr << e.what() << "\n";
    }
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }
  static PrivateSession* session_;

  void SetUp() override { ASSERT_NE(session_, nullptr) << "no PipeWire session"; }

  // Waits for `seconds` of audio beyond one second after "ready" and returns that stretch: by
  // then every player that was started with the capture is linked or excluded.
  static std::vector<std::int16_t> steadyStretch(CaptureRun& capture, double seconds) {
    EXPECT_TRUE(capture.waitForReady(10s)) << capture.stderrText();
    const std::size_t from = bytesAtReady(capture) + kBytesPerSecond;
    EXPECT_TRUE(
        capture.waitForBytes(from + static_cast<std::size_t>(seconds * kBytesPerSecond), 10s));
    return window(capture.bytes(), from, seconds);
  }

  static void expectOnlyUnrelatedTone(std::span<const std::int16_t> heard,
                                      const std::vector<double>& excluded) {
    ASSERT_EQ(heard.size(), 24000u);
    // At 48000 Hz read as 24000 Hz the tone would sit at 220 Hz.
    EXPECT_EQ(strongestFrequency(heard, 100, 2000), kUnrelated.frequency);
    const double level = toneAmplitude(heard, kUnrelated.frequency);
    EXPECT_NEAR(decibels(level / kUnrelatedMono), 0, kLevelToleranceDb) << "amplitude " << level;
    std::cout << kUnrelated.frequency << " Hz at " << decibels(level / kUnrelatedMono)
              << " dB from what was played";
    for (double f : excluded) {
      const double below = decibels(toneAmplitude(heard, f) / level);
      std::cout << "; " << f << " Hz at " << below << " dB";
      EXPECT_LT(below, kExclusionDb) << f << " Hz";
    }
    std::cout << "\n";
  }

  // The sink did play the excluded tones: without this the exclusion checks could pass on a
  // parent that never played.
  static void expectSinkPlayed(CaptureRun& monitor, const std::vector<double>& tones) {
    const auto all = monitor.bytes();
    ASSERT_GE(all.size(), kBytesPerSecond);
    const auto last = window(all, all.size() - kBytesPerSecond, 1);
    for (double f : tones) EXPECT_GT(toneAmplitude(last, f), 0.1) << f << " Hz in the sink";
  }
};
PrivateSession* WhatIsHeard::session_ = nullptr;

enum class Player { pwPlay, paplay };

// A parent application that spawns the capture on its own standard streams, and the tones that
// it and its descendants play, all of which the capture must leave out.
struct ExclusionCase {
  const char* name;
  Player unrelated;  // how the tone that must be heard is played, outside the parent's tree
  std::vector<std::string> (*parent)(const std::string& parentWav,
                                     const std::string& descendantWav);
  std::vector<double> excluded;
  bool exitsWithCapture;  // the parent's exit code is the capture's
};

void PrintTo(const ExclusionCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<std::string> toneParentWithPlayingChild(const std::string&,
                                                    const std::string& descendantWav) {
  return {kToneParent,    std::to_string(kParentTone), "0.5",
          kCaptureBinary, "/usr/bin/pw-play",          descendantWav};
}

// The shell starts the capture in the background (after a pause, so the player is already there)
// and then becomes paplay itself: the capture's parent is the libpulse player.
std::vector<std::string> libpulseParent(const std::string& parentWav, const std::string&) {
  return {"/bin/bash", "-c",
          "(sleep 0.3; exec \"$0\") <&0 & "
          "exec /usr/bin/paplay \"$1\" </dev/null >/dev/null 2>&1",
          kCaptureBinary, parentWav};
}

// A parent that never talks to PipeWire and plays through a child, as a browser-based desktop app
// does: the shell starts a player, then runs the capture as its own child.
std::vector<std::string> silentParentWithPlayingChild(const std::string&,
                                                      const std::string& descendantWav) {
  return {"/bin/bash", "-c",
          "/usr/bin/pw-play \"$1\" </dev/null >/dev/null 2>&1 & player=$!; sleep 0.3; "
          "\"$0\"; code=$?; kill $player; exit $code",
          kCaptureBinary, descendantWav};
}

class LeftOut : public WhatIsHeard, public ::testing::WithParamInterface<ExclusionCase> {};

TEST_P(LeftOut, ParentsTreeIsLeftOutAndOthersKeepTheirLevel) {
  const ExclusionCase& c = GetParam();
  const auto& session = *session_;
  const auto unrelatedWav = toneFile(session, "unrelated", kUnrelated);
  auto unrelated = c.unrelated == Player::paplay ? paplayUnrelated(session, unrelatedWav)
                                                 : playUnrelated(session, unrelatedWav);
  auto monitor = recordSinkMonitor(session);
  const auto parentWav = toneFile(session, "parent", {.frequency = kParentTone, .seconds = 30});
  const auto descendantWav =
      toneFile(session, "descendant", {.frequency = kDescendantTone, .seconds = 30});
  CaptureRun parent(c.parent(parentWav, descendantWav), session.environment());

  expectOnlyUnrelatedTone(steadyStretch(parent, 1), c.excluded);
  auto played = c.excluded;
  played.push_back(kUnrelated.frequency);
  expectSinkPlayed(*monitor, played);

  if (c.exitsWithCapture) {
    parent.process().closeStdin();
    EXPECT_EQ(parent.process().waitExit(5s), 0) << parent.stderrText();
  }
}

INSTANTIATE_TEST_SUITE_P(Capture, LeftOut,
                         ::testing::Values(ExclusionCase{"ParentPlayingAndItsPlayingChild",
                                                         Player::pwPlay,
                                                         toneParentWithPlayingChild,
                                                         {kParentTone, kDescendantTone},
                                                         true},
                                           ExclusionCase{"LibpulseParentAndLibpulsePlayer",
                                                         Player::paplay,
                                                         libpulseParent,
                                                         {kParentTone},
                                                         false},
                                           ExclusionCase{"SilentParentsPlayingChild",
                                                         Player::pwPlay,
                                                         silentParentWithPlayingChild,
                                                         {kDescendantTone},
                                                         true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WhatIsHeard, PlayerThatStartsAfterReadyIsHeardWithinAHundredMilliseconds) {
  const auto& session = *session_;
  // A tone whose level rises 1.0 per second: the level at which it first shows in the capture
  // says how much of the player's audio went by before it was linked.
  const auto rampWav = toneFile(
      session, "ramp",
      {.frequency = 1000, .seconds = 3, .leftAmplitude = 1, .rightAmplitude = 1, .rampSeconds = 1});
  auto capture = spawnCapture(session);
  ASSERT_TRUE(capture->waitForReady(10s)) << capture->stderrText();
  ASSERT_TRUE(capture->waitForBytes(bytesAtReady(*capture) + kBytesPerSecond / 2, 5s));

  const std::size_t atSpawn = capture->byteCount();
  auto player = playUnrelated(session, rampWav);
  ASSERT_TRUE(capture->waitForBytes(atSpawn + 2 * kBytesPerSecond, 5s));

  const auto after = window(capture->bytes(), atSpawn, 2);
  const std::size_t onset = firstSampleAbove(after, 0.01);
  ASSERT_LT(onset, after.size()) << "the new player was never heard";
  // The peak over two periods just after the onset is the ramp's level there.
  const auto firstPeriods =
      std::span(after).subspan(onset, std::min<std::size_t>(48, after.size() - onset));
  const double missedSeconds = peakMagnitude(firstPeriods);
  std::cout << "new player: " << missedSeconds * 1000 << " ms of its audio missed; onset "
            << (onset * 2.0) / kBytesPerSecond * 1000 << " ms of capture after its spawn\n";
  EXPECT_LT(missedSeconds, 0.100);
}

}  // namespace
}  // namespace sac::e2e
