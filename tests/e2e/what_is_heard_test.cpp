// The capture hears every application except its parent (with all the parent's descendants) and
// itself, at the level played, as mono at 24000 Hz.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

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
  // A client configuration the session's user has, as a drop-in of client-rt.conf.
  const char* userClientConfig = nullptr;
  bool needsRoot = false;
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

// The parent starts a player through a shell that exits at once: the player is adopted by init
// and is no descendant of the parent any more. It stays in the process group that the parent
// leads (as a job of an interactive shell does; the test spawns every child in a group of its
// own).
std::vector<std::string> parentWithOrphanedPlayer(const std::string&,
                                                  const std::string& descendantWav) {
  return {"/bin/bash", "-c",
          // "exit $?": bash execs the last command of its script, which would make the test the
          // capture's parent.
          "/bin/sh -c '/usr/bin/pw-play \"$0\" </dev/null >/dev/null 2>&1 &' \"$1\"; sleep 0.3; "
          "\"$0\"; exit $?",
          kCaptureBinary, descendantWav};
}

// The parent's environment asks every PipeWire stream of its descendants to be linked by the
// session manager, which would link the output's monitor (all that plays) into the capture.
std::vector<std::string> toneParentAskingForAutoconnect(const std::string&, const std::string&) {
  return {"/usr/bin/env", "PIPEWIRE_PROPS={ node.autoconnect = true }",
          kToneParent,    std::to_string(kParentTone),
          "0.5",          kCaptureBinary};
}

std::vector<std::string> toneParent(const std::string&, const std::string&) {
  return {kToneParent, std::to_string(kParentTone), "0.5", kCaptureBinary};
}

// The parent is the first process of a PID namespace of its own, as a container's application
// is: in there its PID is 1.
std::vector<std::string> toneParentAsFirstProcessOfItsPidNamespace(
    const std::string&, const std::string& descendantWav) {
  return {"/usr/bin/unshare",
          "--pid",
          "--fork",
          "--kill-child",
          "--mount-proc",
          kToneParent,
          std::to_string(kParentTone),
          "0.5",
          kCaptureBinary,
          "/usr/bin/pw-play",
          descendantWav};
}

// A drop-in of the user's client configuration, there for one test.
class UserClientConfig {
 public:
  UserClientConfig(const PrivateSession& session, const char* text) {
    if (text == nullptr) return;
    path_ = session.path("config/pipewire/client-rt.conf.d/90-test.conf");
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
    std::ofstream(path_) << text << "\n";
  }
  ~UserClientConfig() {
    if (!path_.empty()) std::filesystem::remove(path_);
  }
  UserClientConfig(const UserClientConfig&) = delete;
  UserClientConfig& operator=(const UserClientConfig&) = delete;

 private:
  std::string path_;
};

class LeftOut : public WhatIsHeard, public ::testing::WithParamInterface<ExclusionCase> {};

TEST_P(LeftOut, ParentsTreeIsLeftOutAndOthersKeepTheirLevel) {
  const ExclusionCase& c = GetParam();
  if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "a PID namespace needs root";
  const auto& session = *session_;
  const UserClientConfig userConfig(session, c.userClientConfig);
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
                                                         true},
                                           ExclusionCase{"PlayerOrphanedInTheParentsGroup",
                                                         Player::pwPlay,
                                                         parentWithOrphanedPlayer,
                                                         {kDescendantTone},
                                                         false},
                                           ExclusionCase{"ParentsEnvironmentAsksForAutoconnect",
                                                         Player::pwPlay,
                                                         toneParentAskingForAutoconnect,
                                                         {kParentTone},
                                                         true},
                                           ExclusionCase{"UsersClientConfigAsksForAutoconnect",
                                                         Player::pwPlay,
                                                         toneParent,
                                                         {kParentTone},
                                                         true,
                                                         "stream.properties = { "
                                                         "node.autoconnect = true }"},
                                           ExclusionCase{"ParentIsFirstProcessOfItsPidNamespace",
                                                         Player::pwPlay,
                                                         toneParentAsFirstProcessOfItsPidNamespace,
                                                         {kParentTone, kDescendantTone},
                                                         true,
                                                         nullptr,
                                                         true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A control group of the unified hierarchy, made for one test and emptied (SIGKILL) and removed
// after it; none where the hierarchy is not there or not writable.
class ScratchControlGroup {
 public:
  ScratchControlGroup() {
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
      // "ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS... - FSTYPE SOURCE SUPEROPTIONS"
      if (line.find(" - cgroup2 ") == std::string::npos) continue;
      std::istringstream fields(line);
      std::string skip, mountPoint;
      fields >> skip >> skip >> skip >> skip >> mountPoint;
      const std::string path = mountPoint + "/sac-e2e-" + std::to_string(::getpid());
      std::error_code error;
      if (std::filesystem::create_directory(path, error)) path_ = path;
      return;
    }
  }
  ~ScratchControlGroup() {
    if (path_.empty()) return;
    for (int attempt = 0; attempt < 500; ++attempt) {
      std::ifstream members(path_ + "/cgroup.procs");
      pid_t pid = 0;
      bool empty = true;
      while (members >> pid) {
        ::kill(pid, SIGKILL);
        empty = false;
      }
      if (empty && ::rmdir(path_.c_str()) == 0) return;
      std::this_thread::sleep_for(10ms);
    }
  }
  ScratchControlGroup(const ScratchControlGroup&) = delete;
  ScratchControlGroup& operator=(const ScratchControlGroup&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// An application that its desktop starts in a control group of its own (a systemd scope) starts
// a player that leaves both its process tree and its session: the control group still holds it.
TEST_F(WhatIsHeard, PlayerThatLeftTheParentsTreeAndSessionButNotItsControlGroupIsLeftOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a control group needs root";
  ScratchControlGroup group;
  if (group.path().empty()) GTEST_SKIP() << "no writable cgroup2 hierarchy";
  const auto& session = *session_;
  auto unrelated = playUnrelated(session, toneFile(session, "unrelated", kUnrelated));
  auto monitor = recordSinkMonitor(session);
  const auto descendantWav =
      toneFile(session, "descendant", {.frequency = kDescendantTone, .seconds = 30});
  CaptureRun parent({"/bin/bash", "-c",
                     "echo $$ >\"$2/cgroup.procs\" || exit 97; "
                     "/usr/bin/setsid -f /usr/bin/pw-play \"$1\" </dev/null >/dev/null 2>&1; "
                     "sleep 0.3; \"$0\"; exit $?",
                     kCaptureBinary, descendantWav, group.path()},
                    session.environment());

  expectOnlyUnrelatedTone(steadyStretch(parent, 1), {kDescendantTone});
  expectSinkPlayed(*monitor, {kDescendantTone, kUnrelated.frequency});
}

// A player in a PID namespace of its own whose PID in there is the parent's PID out here: it says
// application.process.id is the parent's, but the kernel gives its true PID on its socket.
TEST_F(WhatIsHeard, StrangerWhosePidInItsNamespaceIsTheParentsIsHeard) {
  if (::geteuid() != 0) GTEST_SKIP() << "a PID namespace needs root";
  const auto& session = *session_;
  auto monitor = recordSinkMonitor(session);
  const auto strangerWav = toneFile(session, "unrelated", kUnrelated);
  CaptureRun parent(toneParent("", ""), session.environment());
  ASSERT_TRUE(parent.waitForReady(10s)) << parent.stderrText();

  const std::string pidFile = session.path("stranger.pid");
  std::filesystem::remove(pidFile);
  DetachedProcess stranger(
      {"/usr/bin/unshare", "--pid", "--fork", "--kill-child", "--mount-proc", "/bin/bash", "-c",
       // The next PID in the new namespace is the parent's; the player takes it.
       "echo $(($0 - 1)) >/proc/sys/kernel/ns_last_pid; /usr/bin/pw-play \"$1\" & "
       "echo $! >\"$2.tmp\" && mv \"$2.tmp\" \"$2\"; wait",
       std::to_string(parent.process().pid()), strangerWav, pidFile},
      session.environment());
  const auto deadline = Clock::now() + 5s;
  while (!std::filesystem::exists(pidFile) && Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  std::ifstream pidText(pidFile);
  pid_t strangerPid = 0;
  ASSERT_TRUE(pidText >> strangerPid) << "the stranger did not start";
  ASSERT_EQ(strangerPid, parent.process().pid()) << "the stranger did not get the parent's PID";

  const std::size_t from = parent.byteCount() + kBytesPerSecond;
  ASSERT_TRUE(parent.waitForBytes(from + kBytesPerSecond, 10s));
  expectOnlyUnrelatedTone(window(parent.bytes(), from, 1), {kParentTone});
  expectSinkPlayed(*monitor, {kParentTone, kUnrelated.frequency});
}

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

// Waits until the graph has a node of this name (an output made by a test), a few seconds at most.
bool waitForNode(const PrivateSession& session, const std::string& name) {
  const std::string probe = "for i in $(seq 100); do pw-cli ls Node | grep -q 'node.name = \"" +
                            name + "\"' && exit 0; sleep 0.05; done; exit 1";
  return runToCompletion({"/bin/bash", "-c", probe}, session.environment(), 10s) == 0;
}

// What plays into no output device is no part of what the computer plays. The session's only
// output is one that the test makes and then removes, so that the player on it is left with
// nowhere to go (the session manager would move it to any other output).
TEST(WhatIsRouted, PlayersThatPlayIntoNoOutputAreNotHeard) {
  PrivateSession session({.sink = false});
  constexpr double kRouted = 440;
  constexpr double kNeverRouted = 1000;
  const auto tone = [&](double frequency) {
    return toneFile(session, "routing" + std::to_string(static_cast<int>(frequency)),
                    {.frequency = frequency, .seconds = 30});
  };
  const std::string output = "sac_output_that_goes";
  DetachedProcess goingOutput(
      {"/usr/bin/pw-loopback", "--capture-props", "media.class=Audio/Sink node.name=" + output},
      session.environment());
  ASSERT_TRUE(waitForNode(session, output));
  DetachedProcess routed({"/usr/bin/pw-play", "--target", output, tone(kRouted)},
                         session.environment());
  DetachedProcess neverRouted({"/usr/bin/pw-play", "--target", "0", tone(kNeverRouted)},
                              session.environment());
  std::this_thread::sleep_for(300ms);

  auto capture = spawnCapture(session);
  ASSERT_TRUE(capture->waitForReady(10s)) << capture->stderrText();
  const std::size_t from = bytesAtReady(*capture) + kBytesPerSecond;
  ASSERT_TRUE(capture->waitForBytes(from + kBytesPerSecond, 10s));
  const auto before = window(capture->bytes(), from, 1);
  const double level = toneAmplitude(before, kRouted);
  EXPECT_NEAR(decibels(level / 0.5), 0, kLevelToleranceDb) << "the routed player";
  EXPECT_LT(decibels(toneAmplitude(before, kNeverRouted) / level), kExclusionDb);

  goingOutput.terminate();
  const std::size_t later = capture->byteCount() + kBytesPerSecond / 2;
  ASSERT_TRUE(capture->waitForBytes(later + kBytesPerSecond, 5s));
  ASSERT_TRUE(routed.running()) << "the player left without an output should still be there";
  const auto after = window(capture->bytes(), later, 1);
  std::cout << "never routed: " << decibels(toneAmplitude(before, kNeverRouted) / level)
            << " dB; output gone: " << decibels(toneAmplitude(after, kRouted) / level) << " dB\n";
  EXPECT_LT(decibels(toneAmplitude(after, kRouted) / level), kExclusionDb);
  EXPECT_LT(decibels(toneAmplitude(after, kNeverRouted) / level), kExclusionDb);
}

}  // namespace
}  // namespace sac::e2e
