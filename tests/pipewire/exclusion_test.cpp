#include "pipewire/exclusion.hpp"

#include <gtest/gtest.h>

#include "fake_proc.hpp"
#include "pipewire/process_tree.hpp"

namespace sac::pw {
namespace {

constexpr pid_t kOwn = 77;

TEST(ExclusionFor, LeavesOutTheParentUnlessItIsTheSystemsInit) {
  testing::FakeProc proc;
  const ProcessTree tree = proc.tree();
  struct Case {
    const char* what;
    std::optional<pid_t> parent;
    bool inInitialPidNamespace;
    std::set<pid_t> roots;
  };
  const Case cases[] = {
      {"an application", 200, true, {kOwn, 200}},
      {"no parent", std::nullopt, true, {kOwn}},
      // Everyone's ancestor: leaving out its tree would leave out every application.
      {"the system's init", 1, true, {kOwn}},
      // A container's or a sandbox's first process is as likely the application itself.
      {"the first process of a PID namespace", 1, false, {kOwn, 1}},
      {"a parent outside our PID namespace", 0, false, {kOwn}},
      {"nonsense", -5, false, {kOwn}},
  };
  for (const Case& c : cases) {
    const std::optional<Exclusion> exclusion = exclusionFor(
        {.parent = c.parent, .own = kOwn, .inInitialPidNamespace = c.inInitialPidNamespace}, tree);
    ASSERT_TRUE(exclusion) << c.what;
    EXPECT_EQ(exclusion->roots, c.roots) << c.what;
  }
}

TEST(ExclusionFor, TakesTheParentsSessionGroupAndControlGroupOnlyWhereItOwnsThem) {
  testing::FakeProc proc;
  // 100 launches 200 (its own session and group) and 300 (in 100's session and group).
  proc.add(100, 1, "launcher");
  proc.add(200, 100, "leader");
  proc.add(300, 100, "follower", 100, 100);
  proc.add(400, 100, "group leader", 400, 100);
  proc.setControlGroups(100, "0::/user.slice/shell.service\n");
  proc.setControlGroups(200, "0::/user.slice/app-leader.scope\n");
  proc.setControlGroups(300, "0::/user.slice/shell.service\n");
  proc.setControlGroups(400, "0::/user.slice/shell.service\n");
  const ProcessTree tree = proc.tree();
  auto exclusionOf = [&](pid_t parent) {
    return exclusionFor({.parent = parent, .own = kOwn}, tree).value();
  };

  const Exclusion leader = exclusionOf(200);
  EXPECT_EQ(leader.parentSession, 200);
  EXPECT_EQ(leader.parentGroup, 200);
  EXPECT_EQ(leader.parentControlGroups, "0::/user.slice/app-leader.scope\n");

  const Exclusion follower = exclusionOf(300);
  EXPECT_EQ(follower.parentSession, std::nullopt);
  EXPECT_EQ(follower.parentGroup, std::nullopt);
  EXPECT_EQ(follower.parentControlGroups, std::nullopt) << "inherited from its launcher";

  const Exclusion groupLeader = exclusionOf(400);
  EXPECT_EQ(groupLeader.parentSession, std::nullopt);
  EXPECT_EQ(groupLeader.parentGroup, 400);

  EXPECT_EQ(exclusionOf(999).roots, (std::set<pid_t>{kOwn, 999})) << "gone: its tree still counts";
  EXPECT_EQ(exclusionOf(999).parentSession, std::nullopt);
}

TEST(ExclusionFor, NoneWhenTheParentRunsButCannotBeSeen) {
  testing::FakeProc proc;
  proc.hide(1);
  proc.hide(200);
  const ProcessTree tree = proc.tree();
  EXPECT_EQ(exclusionFor({.parent = 200, .own = kOwn}, tree), std::nullopt);
  // A container's first process, unseen, is as unknown as any other parent.
  EXPECT_EQ(exclusionFor({.parent = 1, .own = kOwn, .inInitialPidNamespace = false}, tree),
            std::nullopt);
  // PID 1, where /proc cannot tell the system's init from a container's application.
  EXPECT_EQ(exclusionFor({.parent = 1, .own = kOwn, .inInitialPidNamespace = std::nullopt}, tree),
            std::nullopt);
  // The system's init is never left out, so it need not be seen; nor a parent already gone.
  EXPECT_NE(exclusionFor({.parent = 1, .own = kOwn}, tree), std::nullopt);
  EXPECT_NE(exclusionFor({.parent = 999, .own = kOwn}, tree), std::nullopt);
  // Which namespace this is matters only for PID 1.
  proc.add(300, 1, "seen");
  EXPECT_NE(exclusionFor({.parent = 300, .own = kOwn, .inInitialPidNamespace = std::nullopt}, tree),
            std::nullopt);
}

TEST(ProcessesOfPlayer, TheKernelsPidWinsWhereItCountsElseEveryDeclaredPid) {
  struct Case {
    const char* what;
    PlayerIdentity player;
    bool kernelPidsAreOurs;
    std::vector<pid_t> processes;
  };
  const Case cases[] = {
      {"native client, daemon sees us as we see ourselves", {300, 300, 4242}, true, {4242}},
      {"declared ids are ignored then, whatever they say", {200, 200, 500}, true, {500}},
      {"daemon in another PID namespace", {300, 301, 4242}, false, {300, 301}},
      {"pulse server client: no kernel pid of the player", {300, 300, std::nullopt}, true, {300}},
      {"node and client declare different pids", {300, 301, std::nullopt}, true, {300, 301}},
      {"only the node declares", {.nodeProcessId = 300}, true, {300}},
      {"nothing known", {}, true, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(processesOfPlayer(c.player, c.kernelPidsAreOurs), c.processes) << c.what;
  }
}

class PlayerExclusion : public ::testing::Test {
 protected:
  void SetUp() override {
    proc.add(1, 0, "init");
    // The parent (200) leads its session and group, and has a control group of its own.
    proc.add(100, 1, "desktop");
    proc.add(200, 100, "parent");
    proc.add(300, 200, "helper");
    // Started by the parent through a shell that exited: adopted by init.
    proc.add(310, 1, "orphan in the session", 310, 200);
    proc.add(320, 1, "orphan in the group", 200, 320);
    proc.add(330, 1, "orphan in the control group");
    // Unrelated: another application, one of the desktop's session, and one whose PID in its
    // own namespace happens to be the parent's PID here.
    proc.add(500, 1, "other");
    proc.add(510, 100, "desktop's", 100, 100);
    proc.add(520, 1, "stranger");
    for (pid_t pid : {1, 100, 310, 320, 500, 510, 520}) proc.setControlGroups(pid, kDesktop);
    for (pid_t pid : {200, 300, 330}) proc.setControlGroups(pid, kApplication);
  }
  static constexpr const char* kDesktop = "0::/user.slice/desktop.service\n";
  static constexpr const char* kApplication = "0::/user.slice/app-parent.scope\n";
  testing::FakeProc proc;
};

TEST_F(PlayerExclusion, LeavesOutTheParentsTreeSessionGroupAndControlGroup) {
  const ProcessTree tree = proc.tree();
  const std::optional<Exclusion> exclusion =
      exclusionFor({.parent = 200, .own = kOwn, .kernelPidsAreOurs = true}, tree);
  ASSERT_TRUE(exclusion);
  struct Case {
    const char* what;
    pid_t process;
    Verdict verdict;
  };
  const Case cases[] = {
      {"the parent", 200, Verdict::leftOut},
      {"its child", 300, Verdict::leftOut},
      {"orphan in its session", 310, Verdict::leftOut},
      {"orphan in its process group", 320, Verdict::leftOut},
      {"orphan in its control group", 330, Verdict::leftOut},
      {"another application", 500, Verdict::heard},
      {"another process of the desktop's session", 510, Verdict::heard},
      {"gone", 999, Verdict::heard},
  };
  for (const Case& c : cases) {
    const PlayerIdentity native{std::nullopt, c.process, c.process};
    EXPECT_EQ(verdictOn(native, *exclusion, tree), c.verdict) << c.what;
  }
}

TEST_F(PlayerExclusion, WhatAPlayerDeclaresCountsOnlyWhereTheKernelsPidCannotBeUsed) {
  const ProcessTree tree = proc.tree();
  // A process in another PID namespace whose PID there is the parent's PID here: it declares 200.
  const PlayerIdentity stranger{200, 200, 520};
  const PlayerIdentity parentsOwn{500, 500, 300};
  const Exclusion ours =
      exclusionFor({.parent = 200, .own = kOwn, .kernelPidsAreOurs = true}, tree).value();
  EXPECT_EQ(verdictOn(stranger, ours, tree), Verdict::heard);
  EXPECT_EQ(verdictOn(parentsOwn, ours, tree), Verdict::leftOut) << "declared ids do not rescue it";

  // When the daemon numbers processes differently, only the declared ids can be placed here.
  const Exclusion elsewhere = exclusionFor({.parent = 200, .own = kOwn}, tree).value();
  EXPECT_EQ(verdictOn(stranger, elsewhere, tree), Verdict::leftOut);
  EXPECT_EQ(verdictOn(parentsOwn, elsewhere, tree), Verdict::heard);
  // A libpulse player: the pulse server's client carries no kernel PID of the player.
  EXPECT_EQ(verdictOn({300, 300, std::nullopt}, ours, tree), Verdict::leftOut);
}

TEST_F(PlayerExclusion, AContainersFirstProcessIsLeftOutWithEverythingInTheContainer) {
  const ProcessTree tree = proc.tree();
  const Exclusion container =
      exclusionFor({.parent = 1, .own = kOwn, .inInitialPidNamespace = false}, tree).value();
  EXPECT_EQ(verdictOn({.nodeProcessId = 500}, container, tree), Verdict::leftOut);
  const Exclusion host = exclusionFor({.parent = 1, .own = kOwn}, tree).value();
  EXPECT_EQ(verdictOn({.nodeProcessId = 500}, host, tree), Verdict::heard);
  EXPECT_EQ(verdictOn({.nodeProcessId = kOwn}, host, tree), Verdict::leftOut)
      << "ourselves, always";
}

// A player that runs but cannot be seen (nor its ancestry) may be the parent's: never heard,
// never silently left out either. One that has exited is no such doubt.
TEST_F(PlayerExclusion, APlayerThatRunsUnseenIsUnknownWhereAParentIsLeftOut) {
  proc.hide(600);                // unseen player
  proc.add(610, 620, "player");  // seen, but its parent is not
  proc.hide(620);
  const ProcessTree tree = proc.tree();
  const Exclusion exclusion =
      exclusionFor({.parent = 200, .own = kOwn, .kernelPidsAreOurs = true}, tree).value();
  const Exclusion declaredOnly = exclusionFor({.parent = 200, .own = kOwn}, tree).value();
  const Exclusion parentless = exclusionFor({.own = kOwn}, tree).value();
  struct Case {
    const char* what;
    PlayerIdentity player;
    const Exclusion& exclusion;
    Verdict verdict;
  };
  const Case cases[] = {
      {"unseen", {std::nullopt, 600, 600}, exclusion, Verdict::unknown},
      {"its ancestry unseen", {std::nullopt, 610, 610}, exclusion, Verdict::unknown},
      {"gone", {std::nullopt, 999, 999}, exclusion, Verdict::heard},
      {"one declared pid unseen, the other seen and unrelated",
       {600, 500},
       declaredOnly,
       Verdict::unknown},
      {"one declared pid unseen, the other the parent's child",
       {600, 300},
       declaredOnly,
       Verdict::leftOut},
      // Only our own PID to leave out: where others come from does not matter.
      {"unseen, no parent to leave out", {std::nullopt, 600, 600}, parentless, Verdict::heard},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(verdictOn(c.player, c.exclusion, tree), c.verdict) << c.what;
  }
}

}  // namespace
}  // namespace sac::pw
