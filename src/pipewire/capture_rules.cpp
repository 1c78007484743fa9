/*
 * Sorts channel names into left, right, both or neither, and turns PID text into a number or
 * nothing; both functions depend on their argument alone and keep no state.
 */
#include "pipewire/capture_rules.hpp"

#include <array>
#include <charconv>
#include <cstring>

namespace sac::pw {

CaptureSides sidesForChannel(std::string_view channel) {
  static constexpr std::array<std::string_view, 10> kLeft = {"FL",  "SL",  "RL",  "FLC", "RLC",
                                                             "FLW", "FLH", "TFL", "TSL", "TRL"};
  static constexpr std::array<std::string_view, 10> kRight = {"FR",  "SR",  "RR",  "FRC", "RRC",
                                                              "FRW", "FRH", "TFR", "TSR", "TRR"};
  static constexpr std::array<std::string_view, 2> kDropped = {"LFE", "LFE2"};
  // Names match exactly, case included, so "fl" falls through to both sides.
  for (std::string_view name : kLeft) {
    if (channel == name) return {.left = true, .right = false};
  }
  for (std::string_view name : kRight) {
    if (channel == name) return {.left = false, .right = true};
  }
  for (std::string_view name : kDropped) {
    if (channel == name) return {};
  }
  // MONO, the centre channels and names we do not know reach both sides.
  return {.left = true, .right = true};
}

std::optional<pid_t> parsePid(const char* text) {
  if (text == nullptr) return std::nullopt;
  const char* end = text + std::strlen(text);
  pid_t pid = 0;
  const auto [stop, error] = std::from_chars(text, end, pid);
  // The whole text must be a positive number in range: "12" gives 12, while "", "12a", "-5" and a
  // number too large for pid_t give none.
  if (error != std::errc{} || stop != end || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace sac::pw
