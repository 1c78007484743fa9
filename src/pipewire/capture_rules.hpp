// The decisions the backend makes about the graph, kept free of PipeWire calls so they can be
// checked on their own: which players are captured and which of our two inputs a player's
// channel feeds.
#pragma once

#include <sys/types.h>

#include <optional>
#include <set>
#include <string_view>

namespace sac::pw {

class ProcessTree;

// Which sides of our stereo input a player's channel is linked to. Linking a channel to both
// sides keeps its level once the conversion averages the two; LFE carries nothing of a mix.
struct CaptureSides {
  bool left = false;
  bool right = false;
  bool operator==(const CaptureSides&) const = default;
};
CaptureSides sidesForChannel(std::string_view channel);

// What identifies the process behind a player: its node's and its client's declared process id
// (`application.process.id`) and the PID the daemon saw on the socket (`pipewire.sec.pid`).
struct PlayerIdentity {
  std::optional<pid_t> nodeProcessId = std::nullopt;
  std::optional<pid_t> nodeSecurityPid = std::nullopt;
  std::optional<pid_t> clientProcessId = std::nullopt;
  std::optional<pid_t> clientSecurityPid = std::nullopt;
};

// The processes whose trees are left out: the excluded process and ourselves. init (or anything
// numbered at or below it) is never a root: everyone descends from it, so a capture started by init
// (its parent gone) would otherwise leave out every application.
std::set<pid_t> excludedRoots(std::optional<pid_t> excludedProcessTree, pid_t ownPid);

// Whether any process behind a player lies within one of the excluded trees.
bool isExcludedPlayer(const PlayerIdentity& player, const std::set<pid_t>& roots,
                      const ProcessTree& tree);

// A PID property as PipeWire writes it (decimal text), or none.
std::optional<pid_t> parsePid(const char* text);

}  // namespace sac::pw
