// The decisions the backend makes about the graph, kept free of PipeWire calls so they can be
// checked on their own: which of our two inputs a player's channel feeds, and how PipeWire
// writes a PID.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

namespace sac::pw {

// Which sides of our stereo input a player's channel is linked to. Linking a channel to both
// sides keeps its level once the conversion averages the two; LFE carries nothing of a mix.
struct CaptureSides {
  bool left = false;
  bool right = false;
  bool operator==(const CaptureSides&) const = default;
};
CaptureSides sidesForChannel(std::string_view channel);

// A PID property as PipeWire writes it (decimal text), or none.
std::optional<pid_t> parsePid(const char* text);

}  // namespace sac::pw
