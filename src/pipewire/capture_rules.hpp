// The decisions the backend makes about the graph, kept free of PipeWire calls so they can be
// checked on their own: which players are captured, which of our two inputs a player's channel
// feeds, and in which order the outputs are offered.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "capture/platform.hpp"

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

// The processes whose trees are left out: every excluded application and, when asked, ourselves.
std::set<pid_t> excludedRoots(const ContentFilter& filter, const StreamConfiguration& configuration,
                              pid_t ownPid);

// Whether any process behind a player lies within one of the excluded trees.
bool isExcludedPlayer(const PlayerIdentity& player, const std::set<pid_t>& roots,
                      const ProcessTree& tree);

// The applications offered for exclusion: every process behind a client and every ancestor of
// one (init aside). An application often plays from a child process and never talks to the
// daemon itself (an Electron or Node main process whose audio comes from a helper it spawned);
// listing its process lets the set-up find it by PID and exclude it, and through its process
// tree the child's audio. init is everyone's ancestor: offering it would let one match exclude
// every application's audio.
std::vector<RunningApplication> applicationsFromClientProcesses(const std::set<pid_t>& processes,
                                                                const ProcessTree& tree);

// A PID property as PipeWire writes it (decimal text), or none.
std::optional<pid_t> parsePid(const char* text);

// The node name inside the value of the `default.audio.sink` metadata key ({"name": "..."}).
std::optional<std::string> defaultSinkName(const char* json);

struct SinkNode {
  std::uint32_t id = 0;
  std::string name;
};
// The sinks as displays, in registry order except that the default sink comes first.
std::vector<Display> displaysFromSinks(const std::vector<SinkNode>& sinks,
                                       const std::optional<std::string>& defaultName);

}  // namespace sac::pw
