/*
 * Tests how processes are placed inside or outside a tree by following their parents. The parsers
 * are checked on bare strings, and the tree on a FakeProc folder whose own set of pids answers
 * what runs. SetUp builds one family of processes, which a test extends before it asks for a tree.
 * Only processExists is tried against real processes.
 */
#include "pipewire/process_tree.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fake_proc.hpp"

namespace sac::pw {
namespace {

// The name has to end at the last closing parenthesis: stopping at the first would read 99 instead
// of 13 from the second text.
TEST(ParentFromStat, ReadsTheParentAfterTheCommandName) {
  struct Case {
    const char* stat;
    std::optional<pid_t> parent;
  };
  const Case cases[] = {
      {"42 (pw-play) S 7 42 42 0 -1", 7},
      // A command name may hold spaces and parentheses, even ") S 99".
      {"42 (evil) S 99 (x)) R 13 42 42", 13},
      {"42 (a b) S 1 42", 1},
      {"42 (pw-play)", std::nullopt},
      {"42 (pw-play) S", std::nullopt},
      {"42 (pw-play) S x", std::nullopt},
      {"garbage", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parentFromStat(c.stat), c.parent) << c.stat;
}

// Unlike parentFromStat, which needs only the parent, this gives nothing unless parent, group and
// session can all be read.
TEST(StatFromText, ReadsParentGroupAndSession) {
  EXPECT_EQ(statFromText("42 (pw-play) S 7 40 30 0 -1 4194304"), (ProcessStat{7, 40, 30}));
  EXPECT_EQ(statFromText("42 (a) b) R 1 0 0 0"), (ProcessStat{1, 0, 0}));
  EXPECT_EQ(statFromText("42 (pw-play) S 7 40"), std::nullopt);
  EXPECT_EQ(statFromText("42 (pw-play) S 7 x 30"), std::nullopt);
}

class ProcessTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 1 -> 200 (the application) -> 300 (its helper) -> 400 (the helper's player); 1 -> 500.
    proc.add(1, 0, "init");
    proc.add(200, 1, "app");
    proc.add(300, 200, "app helper (audio)");
    proc.add(400, 300);
    proc.add(500, 1);
    // A corrupt loop must not hang the walk.
    proc.add(600, 601);
    proc.add(601, 600);
  }
  testing::FakeProc proc;
};

TEST_F(ProcessTreeTest, ATreeHoldsItsRootAndEveryDescendantOnly) {
  // 700 runs unseen; 710 is seen, and its parent 720 is not.
  proc.hide(700);
  proc.add(710, 720);
  proc.hide(720);
  const ProcessTree tree = proc.tree();
  constexpr auto in = Placement::within;
  constexpr auto out = Placement::outside;
  constexpr auto unknown = Placement::unknown;
  struct Case {
    pid_t pid;
    std::set<pid_t> roots;
    Placement placement;
  };
  // 710 under root 200 is unknown because its parent 720 runs but has no stat file, so 200 could
  // still be further up. With 710 itself as the root, no parent is needed to decide.
  const Case cases[] = {
      {200, {200}, in},  {300, {200}, in},      {400, {200}, in},
      {500, {200}, out}, {1, {200}, out},       {400, {500, 300}, in},
      {400, {}, out},    {999, {200}, out},  // gone: cannot be placed, and no doubt either
      {999, {999}, in},  {600, {200}, out},     {700, {200}, unknown},
      {700, {700}, in},  {710, {200}, unknown}, {710, {710}, in},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tree.placeOf(c.pid, c.roots), c.placement) << "pid " << c.pid;
  }
}

TEST_F(ProcessTreeTest, UnreadableOnlyWhileTheProcessRuns) {
  proc.hide(700);
  // The tree shares proc's set of running pids rather than copying it, so a later add or hide
  // would change its answers.
  const ProcessTree tree = proc.tree();
  EXPECT_TRUE(tree.unreadable(700));
  EXPECT_FALSE(tree.unreadable(300)) << "seen";
  EXPECT_FALSE(tree.unreadable(999)) << "gone";
}

TEST(ProcessExists, AsksTheKernel) {
  EXPECT_TRUE(processExists(::getpid()));
  EXPECT_TRUE(processExists(1));
  EXPECT_FALSE(processExists(0));
  EXPECT_FALSE(processExists(-1));
  const pid_t child = ::fork();
  // _exit skips the exit handlers and buffered output the child inherited from the test program.
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(processExists(child)) << "running, or a zombie until reaped";
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(processExists(child)) << "reaped";
}

TEST_F(ProcessTreeTest, ParentOfReadsTheStatFile) {
  const ProcessTree tree = proc.tree();
  EXPECT_EQ(tree.parentOf(300), 200);
  EXPECT_EQ(tree.parentOf(999), std::nullopt);
}

TEST_F(ProcessTreeTest, ControlGroupsAreTheCgroupFileAsItIs) {
  proc.setControlGroups(300, "1:name=systemd:/x\n0::/x\n");
  const ProcessTree tree = proc.tree();
  EXPECT_EQ(tree.controlGroupsOf(300), "1:name=systemd:/x\n0::/x\n");
  // 400 has a stat file but no cgroup file.
  EXPECT_EQ(tree.controlGroupsOf(400), std::nullopt);
}

}  // namespace
}  // namespace sac::pw
