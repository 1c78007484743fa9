// How the capture ends, as a parent sees it: status lines on stderr and the exit code.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "e2e_support.hpp"

namespace sac::e2e {
namespace {

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

TEST(Lifetime, EndOfStdinEndsWithZeroAtOnce) {
  PrivateSession session;
  auto capture = spawnCapture(session);
  ASSERT_TRUE(capture->waitForReady(10s)) << capture->stderrText();
  ASSERT_TRUE(capture->waitForBytes(bytesAtReady(*capture) + kBytesPerSecond / 10, 5s));

  const auto closedAt = Clock::now();
  capture->process().closeStdin();
  ASSERT_EQ(capture->process().waitExit(5s), 0);
  const double ms = millisecondsBetween(closedAt, capture->process().exitedAt());
  std::cout << "exit after end of stdin: " << ms << " ms\n";
  EXPECT_LT(ms, 100);
  EXPECT_EQ(capture->stderrWhenClosed(5s), "ready\n");
}

TEST(Lifetime, ReaderClosingStdoutEndsWithZero) {
  PrivateSession session;
  auto capture = spawnCapture(session);
  ASSERT_TRUE(capture->waitForReady(10s)) << capture->stderrText();
  capture->closeStdout();
  // The next chunk of silence (one quantum later) meets the closed pipe.
  EXPECT_EQ(capture->process().waitExit(5s), 0);
  EXPECT_EQ(capture->stderrWhenClosed(5s), "ready\n");
}

TEST(Lifetime, DaemonKilledMidCaptureGivesOneErrorLineAndThree) {
  PrivateSession session;
  auto capture = spawnCapture(session);
  ASSERT_TRUE(capture->waitForReady(10s)) << capture->stderrText();
  const pid_t daemon = session.recordedPid("pipewire");
  ASSERT_GT(daemon, 0);

  const auto killedAt = Clock::now();
  ASSERT_EQ(::kill(daemon, SIGKILL), 0);
  ASSERT_EQ(capture->process().waitExit(5s), 3);
  const double ms = millisecondsBetween(killedAt, capture->process().exitedAt());
  std::cout << "exit after the daemon was killed: " << ms << " ms\n";
  EXPECT_LT(ms, 1000);

  const std::string err = capture->stderrWhenClosed(5s);
  ASSERT_TRUE(err.starts_with("ready\nerror:")) << err;
  EXPECT_TRUE(err.ends_with("\n")) << err;
  EXPECT_EQ(err.find("error:", 6), err.rfind("error:")) << "more than one error line: " << err;
}

// Our node destroyed by someone else (a patchbay, `pw-cli destroy`): the capture would otherwise
// go on writing silence whatever plays.
TEST(Lifetime, OurNodeDestroyedGivesItsErrorLineAndThree) {
  PrivateSession session;
  auto capture = spawnCapture(session);
  ASSERT_TRUE(capture->waitForReady(10s)) << capture->stderrText();
  const std::string destroy =
      "id=$(pw-cli ls Node | grep -B6 'node.name = \"system-audio-capture\"' | "
      "grep -o 'id [0-9]*' | head -1 | cut -d' ' -f2); [ -n \"$id\" ] && pw-cli destroy \"$id\"";
  ASSERT_EQ(runToCompletion({"/bin/bash", "-c", destroy}, session.environment(), 10s), 0);
  EXPECT_EQ(capture->process().waitExit(5s), 3);
  EXPECT_EQ(capture->stderrWhenClosed(5s),
            "ready\nerror:The capture node was disconnected from PipeWire.\n");
}

// Stops the session's daemon (SIGSTOP) for as long as it lives: the daemon keeps its socket, so
// clients still connect, but nothing answers them.
class FrozenDaemon {
 public:
  explicit FrozenDaemon(const PrivateSession& session) : pid_(session.recordedPid("pipewire")) {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
  }
  ~FrozenDaemon() { thaw(); }
  FrozenDaemon(const FrozenDaemon&) = delete;
  FrozenDaemon& operator=(const FrozenDaemon&) = delete;

  bool frozen() const { return pid_ > 0; }
  void thaw() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

// A daemon that is slow to answer a new client (here: stopped for longer than a refusal takes to
// show) is waited for.
TEST(Lifetime, DaemonThatAnswersLateStillGivesReady) {
  PrivateSession session;
  FrozenDaemon frozen(session);
  ASSERT_TRUE(frozen.frozen());
  auto capture = spawnCapture(session);
  std::this_thread::sleep_for(4s);
  EXPECT_EQ(capture->stderrText(), "") << "gave up on a daemon that had not answered yet";
  frozen.thaw();
  EXPECT_TRUE(capture->waitForReady(5s)) << capture->stderrText();
}

struct RefusedCase {
  const char* name;
  SessionOptions options;
  int exitCode;
  const char* exactStderr;  // nullptr: any "error:" line with a description
  bool daemonFrozen = false;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

class Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, ReportsWhyAndEndsWithItsCode) {
  const RefusedCase& c = GetParam();
  PrivateSession session(c.options);
  std::optional<FrozenDaemon> frozen;
  if (c.daemonFrozen) {
    ASSERT_TRUE(frozen.emplace(session).frozen());
  }
  auto capture = spawnCapture(session);
  // Generous: a client held back under the access rules, and a daemon that does not answer, are
  // only noticed after a bounded wait (3 s and 10 s).
  EXPECT_EQ(capture->process().waitExit(15s), c.exitCode);
  const std::string err = capture->stderrWhenClosed(5s);
  if (c.exactStderr != nullptr) {
    EXPECT_EQ(err, c.exactStderr);
  } else {
    ASSERT_TRUE(err.starts_with("error:")) << err;
    EXPECT_GT(err.size(), std::string("error:\n").size()) << "no description";
    EXPECT_TRUE(err.ends_with("\n"));
    EXPECT_FALSE(err.starts_with("error:permission\n"));
  }
  EXPECT_EQ(capture->byteCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Capture, Refused,
    ::testing::Values(RefusedCase{"NoDaemon", {.daemon = false}, 3, nullptr},
                      RefusedCase{"AccessModuleRejectsTheBinary",
                                  {.deniedPrograms = {kCaptureBinary}},
                                  2,
                                  "error:permission\n"},
                      RefusedCase{"AccessRulesHoldTheBinaryBackAndNobodyGrantsIt",
                                  {.restrictedPrograms = {kCaptureBinary}},
                                  2,
                                  "error:permission\n"},
                      // A daemon that never answers is a failure, not a refusal.
                      RefusedCase{"DaemonStopped", {}, 3, nullptr, true},
                      RefusedCase{"NoOutputDevice",
                                  {.sink = false},
                                  3,
                                  "error:No display is available to capture audio from.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sac::e2e
