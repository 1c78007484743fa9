/*
 * Turns decimal text into a process id, strictly.
 */
#include "pipewire/pid_text.hpp"

#include <charconv>
#include <cstring>

namespace sac::pw {

std::optional<pid_t> parsePid(const char* text) {
  if (text == nullptr) return std::nullopt;
  const char* end = text + std::strlen(text);
  pid_t pid = 0;
  const auto [stop, error] = std::from_chars(text, end, pid);
  // The whole text must parse: "42x" stops early and gives none, as does "0".
  if (error != std::errc{} || stop != end || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace sac::pw
