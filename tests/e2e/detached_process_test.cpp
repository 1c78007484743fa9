// Players that the capture must hear are started detached: no process of this test may be among
// their ancestors, and they must still be ended when the test is done with them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "child_process.hpp"

namespace sac::e2e {
namespace {

using namespace std::chrono_literals;

struct StatFields {
  char state = 0;
  pid_t parent = -1;
  pid_t group = -1;
};

// The third to fifth fields of /proc/PID/stat; state 0 when the process is gone.
StatFields statFields(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(file, text);
  const auto nameEnd = text.rfind(')');
  StatFields result;
  if (nameEnd == std::string::npos) return result;
  std::istringstream fields(text.substr(nameEnd + 1));
  fields >> result.state >> result.parent >> result.group;
  return result;
}

TEST(DetachedProcess, HasNoAncestorHereLeadsItsGroupAndIsEnded) {
  DetachedProcess sleeper({"/bin/sleep", "30"}, environmentWith({}, {}));
  ASSERT_TRUE(sleeper.running());
  EXPECT_EQ(statFields(sleeper.pid()).group, sleeper.pid());
  for (pid_t p = sleeper.pid(); p > 1;) {
    ASSERT_NE(p, ::getpid()) << "this test process is an ancestor of the detached process";
    p = statFields(p).parent;
  }
  sleeper.terminate();
  EXPECT_FALSE(sleeper.running());
}

TEST(DetachedProcess, OneThatEndedIsNotRunningEvenBeforeItIsReaped) {
  DetachedProcess quick({"/bin/true"}, environmentWith({}, {}));
  // Nothing here reaps it: it stays a zombie until whichever process adopted it does.
  const auto deadline = Clock::now() + 5s;
  char state = statFields(quick.pid()).state;
  while (state != 'Z' && state != 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
    state = statFields(quick.pid()).state;
  }
  ASSERT_TRUE(state == 'Z' || state == 0) << "/bin/true did not end";
  EXPECT_FALSE(quick.running()) << "state " << state;
}

TEST(DetachedProcess, AProgramThatCannotRunIsAnError) {
  EXPECT_THROW(DetachedProcess({"/nonexistent/program"}, environmentWith({}, {})),
               std::runtime_error);
}

}  // namespace
}  // namespace sac::e2e
