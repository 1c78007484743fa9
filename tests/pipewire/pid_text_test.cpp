/*
 * Checks that parsePid reads a plain positive decimal and gives no value for zero, a negative
 * number, a leading space, trailing letters, empty text, a null pointer or an overflowing number.
 */
#include "pipewire/pid_text.hpp"

#include <gtest/gtest.h>

namespace sac::pw {
namespace {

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
