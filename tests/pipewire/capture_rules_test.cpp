#include "pipewire/capture_rules.hpp"

#include <gtest/gtest.h>

#include "fake_proc.hpp"
#include "pipewire/process_tree.hpp"

namespace sac::pw {
namespace {

TEST(SidesForChannel, LinksByChannelNameAndDropsLfe) {
  const CaptureSides left{.left = true, .right = false};
  const CaptureSides right{.left = false, .right = true};
  const CaptureSides both{.left = true, .right = true};
  const CaptureSides none{};
  struct Case {
    const char* channel;
    CaptureSides sides;
  };
  const Case cases[] = {
      {"FL", left}, {"FR", right}, {"RL", left},  {"SR", right},  {"MONO", both},
      {"FC", both}, {"RC", both},  {"LFE", none}, {"LFE2", none}, {"AUX3", both},
      {"", both},   {"fl", both},  {"FLC", left}, {"FRC", right},
  };
  for (const Case& c : cases) EXPECT_EQ(sidesForChannel(c.channel), c.sides) << c.channel;
}

TEST(ExcludedRoots, HoldTheExcludedProcessAndOurselvesButNeverInit) {
  EXPECT_EQ(excludedRoots(200, 77), (std::set<pid_t>{77, 200}));
  EXPECT_EQ(excludedRoots(std::nullopt, 77), (std::set<pid_t>{77}));
  // A capture whose parent is gone was adopted by init, the ancestor of every application.
  EXPECT_EQ(excludedRoots(1, 77), (std::set<pid_t>{77}));
  EXPECT_EQ(excludedRoots(0, 77), (std::set<pid_t>{77}));
  EXPECT_EQ(excludedRoots(-5, 77), (std::set<pid_t>{77}));
}

class PlayerExclusion : public ::testing::Test {
 protected:
  void SetUp() override {
    proc.add(1, 0, "init");
    proc.add(200, 1, "parent");
    proc.add(300, 200, "helper");
    proc.add(500, 1, "other");
  }
  testing::FakeProc proc;
};

TEST_F(PlayerExclusion, AnyOfTheFourProcessIdsPlacesThePlayer) {
  const ProcessTree tree(proc.path());
  const std::set<pid_t> roots{200};
  struct Case {
    const char* what;
    PlayerIdentity player;
    bool excluded;
  };
  const Case cases[] = {
      {"node process id", {.nodeProcessId = 300}, true},
      {"node socket pid", {.nodeSecurityPid = 300}, true},
      {"client process id", {.clientProcessId = 200}, true},
      {"client socket pid", {.clientSecurityPid = 300}, true},
      {"unrelated everywhere", {500, 500, 500, 500}, false},
      {"unrelated but one", {500, std::nullopt, 300, 500}, true},
      {"nothing known", {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isExcludedPlayer(c.player, roots, tree), c.excluded) << c.what;
  }
  EXPECT_FALSE(isExcludedPlayer({.nodeProcessId = 300}, {}, tree)) << "no roots, nothing excluded";
}

TEST(ParsePid, AcceptsPositiveDecimalsOnly) {
  struct Case {
    const char* text;
    std::optional<pid_t> pid;
  };
  const Case cases[] = {{"4242", 4242},          {"0", std::nullopt},
                        {"-3", std::nullopt},    {"12ab", std::nullopt},
                        {"", std::nullopt},      {" 12", std::nullopt},
                        {nullptr, std::nullopt}, {"99999999999", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(parsePid(c.text), c.pid) << (c.text ? c.text : "null");
}

}  // namespace
}  // namespace sac::pw
