#include "pipewire/capture_rules.hpp"

#include <gtest/gtest.h>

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
