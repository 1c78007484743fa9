// Where /proc cannot show the parent, what belongs to it cannot be known: the capture ends with an
// error rather than hear the parent's own audio.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "e2e_support.hpp"

namespace sac::e2e {
namespace {

// `program` run in a mount namespace of its own whose /proc is an empty folder.
std::vector<std::string> withEmptyProc(std::vector<std::string> program) {
  std::vector<std::string> argv = {"/usr/bin/unshare",
                                   "--mount",
                                   "/bin/sh",
                                   "-c",
                                   "mount -t tmpfs none /proc && exec \"$@\"",
                                   "sh"};
  argv.insert(argv.end(), program.begin(), program.end());
  return argv;
}

TEST(UnseenProcesses, ParentHiddenFromProcEndsTheCaptureWithAnError) {
  PrivateSession session;
  if (::geteuid() != 0 ||
      runToCompletion(withEmptyProc({"/bin/true"}), session.environment(), 10s) != 0) {
    GTEST_SKIP() << "cannot mount over /proc in a mount namespace of our own (needs root)";
  }
  const auto childWav = toneFile(session, "child", {.frequency = 1200, .seconds = 30});
  // The parent plays a tone and has a child that plays another, as in the other exclusion tests.
  CaptureRun parent(
      withEmptyProc({kToneParent, "1000", "0.5", kCaptureBinary, "/usr/bin/pw-play", childWav}),
      session.environment());

  EXPECT_EQ(parent.process().waitExit(15s), 3) << parent.stderrText();
  const std::string err = parent.stderrWhenClosed(5s);
  // libpipewire may warn on stderr first, where it cannot name its threads without /proc.
  std::istringstream lines(err);
  std::vector<std::string> ours;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("[")) ours.push_back(line);
  }
  ASSERT_EQ(ours.size(), 1u) << err;
  EXPECT_TRUE(ours[0].starts_with("error:")) << err;
  EXPECT_EQ(parent.byteCount(), 0u) << "audio went out before the error";
}

}  // namespace
}  // namespace sac::e2e
