/*
 * Runs chooseMixers over a table of situations, each giving the earlier assignment of outputs to
 * mixers, the outputs now playing and a callback that answers for the core. The callback hands out
 * mixer numbers until the case's allowance is spent, then returns nothing. Both the resulting map
 * and the number of callback calls are compared, so a needless request fails even when the map is
 * right.
 */
#include "pipewire/output_mixers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>

namespace sac::pw {
namespace {

constexpr std::uint32_t kA = 40;  // output (sink) ids, lowest first
constexpr std::uint32_t kB = 41;
constexpr std::uint32_t kC = 57;

struct Case {
  const char* name;
  MixersOfOutputs chosen;
  std::set<std::uint32_t> playing;
  std::uint32_t mixers;   // made so far
  std::uint32_t mayMake;  // how many more the core takes
  MixersOfOutputs expected;
  std::uint32_t asked;  // how often another mixer was asked for
};

const Case kCases[] = {
    {"nothing plays", {}, {}, 1, 5, {}, 0},
    {"one output uses mixer 0", {}, {kA}, 1, 5, {{kA, 0}}, 0},
    {"a second output gets a mixer of its own", {{kA, 0}}, {kA, kB}, 1, 5, {{kA, 0}, {kB, 1}}, 1},
    {"two new outputs at once, lowest id first", {}, {kB, kA}, 1, 5, {{kA, 0}, {kB, 1}}, 1},
    {"an output keeps its mixer while a lower one is free",
     {{kA, 0}, {kB, 1}},
     {kB},
     2,
     5,
     {{kB, 1}},
     0},
    {"a freed mixer is taken before a new one is made",
     {{kB, 1}},
     {kB, kC},
     3,
     5,
     {{kB, 1}, {kC, 0}},
     0},
    {"the lowest free mixer is taken", {{kA, 0}}, {kA, kC}, 3, 5, {{kA, 0}, {kC, 1}}, 0},
    {"a player that moved alone keeps mixer 0", {{kA, 0}}, {kB}, 1, 5, {{kB, 0}}, 0},
    {"no more streams: the output shares mixer 0",
     {{kA, 0}},
     {kA, kB},
     1,
     0,
     {{kA, 0}, {kB, 0}},
     1},
    {"the core's refusal is asked once", {}, {kA, kB, kC}, 1, 1, {{kA, 0}, {kB, 1}, {kC, 0}}, 2},
    {"a shared mixer stays shared", {{kA, 0}, {kB, 0}}, {kA, kB}, 1, 5, {{kA, 0}, {kB, 0}}, 0},
};

TEST(ChooseMixers, EachOutputGetsAMixerOfItsOwnWhileTheCoreTakesStreams) {
  for (const Case& c : kCases) {
    std::uint32_t made = c.mixers;
    std::uint32_t asked = 0;
    const MixersOfOutputs chosen =
        chooseMixers(c.chosen, c.playing, c.mixers, [&]() -> std::optional<std::uint32_t> {
          // Counted before the refusal below, so a refused request counts too.
          ++asked;
          // With mixers 1 and mayMake 1, the first call returns 1; the second finds 2 - 1 == 1 and
          // is refused.
          if (made - c.mixers == c.mayMake) return std::nullopt;
          return made++;
        });
    EXPECT_EQ(chosen, c.expected) << c.name;
    EXPECT_EQ(asked, c.asked) << c.name;
  }
}

}  // namespace
}  // namespace sac::pw
