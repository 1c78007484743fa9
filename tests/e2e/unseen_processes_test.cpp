// Where /proc cannot show a process that may be the parent's (the parent itself, or a running
// player whose ancestry it hides), what belongs to the parent cannot be known: the capture ends
// with an error rather than hear the parent's own audio.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e_support.hpp"

namespace sac::e2e {
namespace {

struct UnseenCase {
  const char* name;
  // Run in a mount namespace of its own (and a PID namespace, with `ownPidNamespace`), where it
  // starts the capture, "$0"; "$1" is a running unrelated player's PID and "$2" an empty folder.
  const char* script;
  bool ownPidNamespace = false;
};

void PrintTo(const UnseenCase& c, std::ostream* os) {
  *os << c.name;
}

class UnseenProcesses : public ::testing::TestWithParam<UnseenCase> {};

TEST_P(UnseenProcesses, EndTheCaptureWithAnErrorAndNoAudioOfThem) {
  const UnseenCase& c = GetParam();
  PrivateSession session;
  const std::string empty = session.path("empty");
  std::filesystem::create_directories(empty);
  if (::geteuid() != 0 ||
      runToCompletion({"/usr/bin/unshare", "--mount", "/bin/sh", "-c", "mount -t tmpfs none /proc"},
                      session.environment(), 10s) != 0) {
    GTEST_SKIP() << "cannot mount over /proc in a mount namespace of our own (needs root)";
  }
  const auto wav = toneFile(session, "unseen", {.frequency = 1000, .seconds = 30});
  auto player = playUnrelated(session, wav);
  ASSERT_TRUE(waitForSinkToPlay(session));

  std::vector<std::string> argv = {"/usr/bin/unshare", "--mount"};
  if (c.ownPidNamespace) argv.insert(argv.end(), {"--pid", "--fork", "--kill-child"});
  argv.insert(argv.end(),
              {"/bin/sh", "-c", c.script, kCaptureBinary, std::to_string(player->pid()), empty});
  CaptureRun capture(argv, session.environment());

  EXPECT_EQ(capture.process().waitExit(15s), 3) << capture.stderrText();
  const std::string err = capture.stderrWhenClosed(5s);
  // Others write to our stderr too where /proc is empty: libpipewire warns ("[W] ...") that it
  // cannot name its threads, and a sanitizer's runtime ("==PID==WARNING: ...", with two lines
  // of its own after it) that it cannot read its executable's name.
  auto othersLine = [](const std::string& line) {
    return line.starts_with("[") || line.starts_with("==") ||
           line.starts_with("False positive error reports may follow") ||
           line.starts_with("For details see");
  };
  std::istringstream lines(err);
  std::vector<std::string> ours;
  for (std::string line; std::getline(lines, line);) {
    if (!othersLine(line)) ours.push_back(line);
  }
  // A player met while the capture starts ends the start; one met later, the capture.
  ASSERT_FALSE(ours.empty()) << err;
  EXPECT_TRUE(ours.back().starts_with("error:")) << err;
  EXPECT_TRUE(ours.size() == 1 || (ours.size() == 2 && ours[0] == "ready")) << err;
  const auto bytes = capture.bytes();
  EXPECT_LT(peakMagnitude(samplesFromBytes(bytes)), 0.001) << "a player was heard before the error";
}

// A player that starts while the capture runs, hidden before it connects to PipeWire.
TEST(UnseenPlayer, StartingAfterReadyEndsTheCaptureWithAnError) {
  PrivateSession session;
  const std::string empty = session.path("empty");
  std::filesystem::create_directories(empty);
  if (::geteuid() != 0) GTEST_SKIP() << "mounting in the capture's mount namespace needs root";
  const std::string go = session.path("go");
  std::filesystem::remove(go);
  ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
  CaptureRun capture({"/usr/bin/unshare", "--mount", kCaptureBinary}, session.environment());
  ASSERT_TRUE(capture.waitForReady(10s)) << capture.stderrText();

  // The shell waits for the word, then becomes the player under the same PID.
  DetachedProcess player({"/bin/sh", "-c", "read word <\"$0\" && exec /usr/bin/pw-play \"$1\"", go,
                          toneFile(session, "unseen", {.frequency = 1000, .seconds = 30})},
                         session.environment());
  ASSERT_EQ(runToCompletion(
                {"/usr/bin/nsenter", "--target", std::to_string(capture.process().pid()), "--mount",
                 "/bin/mount", "--bind", empty, "/proc/" + std::to_string(player.pid())},
                session.environment(), 10s),
            0);
  std::ofstream(go) << "go\n";

  EXPECT_EQ(capture.process().waitExit(15s), 3) << capture.stderrText();
  const std::string err = capture.stderrWhenClosed(5s);
  EXPECT_TRUE(err.starts_with("ready\nerror:")) << err;
  EXPECT_EQ(err.find("error:"), err.rfind("error:")) << err;
  EXPECT_LT(peakMagnitude(samplesFromBytes(capture.bytes())), 0.001)
      << "the unseen player was heard";
}

INSTANTIATE_TEST_SUITE_P(
    Capture, UnseenProcesses,
    ::testing::Values(
        // The capture's parent is this test, and an empty /proc hides it.
        UnseenCase{"EmptiedProcHidesTheParent", "mount -t tmpfs none /proc && exec \"$0\""},
        // The parent is seen; an empty folder over the player's entry hides the player.
        UnseenCase{"PlayerHiddenFromProc", "mount --bind \"$2\" \"/proc/$1\" && exec \"$0\""},
        // The parent is the shell, the first process of a PID namespace (as a container's
        // application is), and an empty /proc hides whether its PID 1 is the system's init.
        UnseenCase{"EmptiedProcHidesWhosePid1TheParentIs",
                   "mount -t tmpfs none /proc && { \"$0\"; exit $?; }", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sac::e2e
