// The samples the process probe writes, chosen so that their PCM bytes hold every byte a text
// stream would touch: line feed, carriage return, Ctrl+Z, NUL and 0xFF.
#pragma once

#include <array>

namespace sac::windows::test {

// Each value lies half a step above its 16-bit level, so it quantises to that level exactly.
constexpr float level(int value) {
  return (static_cast<float>(value) + 0.5f) / 32767.0f;
}

// 0x0D0A, 0x1A0A, 0x000A, 0x0A0D, 0x7FFF (0xFF 0x7F), then -1 (0xFF 0xFF) and 0.
inline constexpr std::array<float, 7> probePattern = {
    level(0x0D0A), level(0x1A0A), level(0x000A), level(0x0A0D), 1.0f, -1.0f / 32768.0f, 0.0f,
};

}  // namespace sac::windows::test
