#include "pipewire/exclusion.hpp"

#include <gtest/gtest.h>

#include "fake_proc.hpp"
#include "pipewire/process_tree.hpp"

namespace sac::pw {
namespace {

constexpr pid_t kOwn = 77;

TEST(ExclusionFor, LeavesOutTheParentUnlessItIsTheSystemsInit) {
  testing::FakeProc proc;
  const ProcessTree tree(proc.path());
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
    const Exclusion exclusion = exclusionFor(
        {.parent = c.parent, .own = kOwn, .inInitialPidNamespace = c.inInitialPidNamespace}, tree);
    EXPECT_EQ(exclusion.roots, c.roots) << c.what;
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
  const ProcessTree tree(proc.path());
  auto exclusionOf = [&](pid_t parent) {
    return exclusionFor({.parent = parent, .own = kOwn}, tree);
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
  const ProcessTree tree(proc.path());
  const Exclusion exclusion =
      exclusionFor({.parent = 200, .own = kOwn, .kernelPidsAreOurs = true}, tree);
  struct Case {
    const char* what;
    pid_t process;
    bool excluded;
  };
  const Case cases[] = {
      {"the parent", 200, true},
      {"its child", 300, true},
      {"orphan in its session", 310, true},
      {"orphan in its process group", 320, true},
      {"orphan in its control group", 330, true},
      {"another application", 500, false},
      {"another process of the desktop's session", 510, false},
      {"gone", 999, false},
  };
  for (const Case& c : cases) {
    const PlayerIdentity native{std::nullopt, c.process, c.process};
    EXPECT_EQ(isExcludedPlayer(native, exclusion, tree), c.excluded) << c.what;
  }
}

TEST_F(PlayerExclusion, WhatAPlayerDeclaresCountsOnlyWhereTheKernelsPidCannotBeUsed) {
  const ProcessTree tree(proc.path());
  // A process in another PID namespace whose PID there is the parent's PID here: it declares 200.
  const PlayerIdentity stranger{200, 200, 520};
  const PlayerIdentity parentsOwn{500, 500, 300};
  const Exclusion ours =
      exclusionFor({.parent = 200, .own = kOwn, .kernelPidsAreOurs = true}, tree);
  EXPECT_FALSE(isExcludedPlayer(stranger, ours, tree));
  EXPECT_TRUE(isExcludedPlayer(parentsOwn, ours, tree)) << "declared ids do not rescue it";

  // When the daemon numbers processes differently, only the declared ids can be placed here.
  const Exclusion elsewhere = exclusionFor({.parent = 200, .own = kOwn}, tree);
  EXPECT_TRUE(isExcludedPlayer(stranger, elsewhere, tree));
  EXPECT_FALSE(isExcludedPlayer(parentsOwn, elsewhere, tree));
  // A libpulse player: the pulse server's client carries no kernel PID of the player.
  EXPECT_TRUE(isExcludedPlayer({300, 300, std::nullopt}, ours, tree));
}

TEST_F(PlayerExclusion, AContainersFirstProcessIsLeftOutWithEverythingInTheContainer) {
  const ProcessTree tree(proc.path());
  const Exclusion container =
      exclusionFor({.parent = 1, .own = kOwn, .inInitialPidNamespace = false}, tree);
  EXPECT_TRUE(isExcludedPlayer({.nodeProcessId = 500}, container, tree));
  const Exclusion host = exclusionFor({.parent = 1, .own = kOwn}, tree);
  EXPECT_FALSE(isExcludedPlayer({.nodeProcessId = 500}, host, tree));
  EXPECT_TRUE(isExcludedPlayer({.nodeProcessId = kOwn}, host, tree)) << "ourselves, always";
}

}  // namespace
}  // namespace sac::pw
