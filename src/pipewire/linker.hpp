// Keeps our node linked to what the capture should hear: every port of a captured player that
// plays into an output device gets an input of the mixer (our capture node) of its own, at the
// weight that down-mixes the player properly. Links are made as players,
// ports and their links to sinks appear, and dropped as they go: a player that plays into no sink
// (never routed, or its sink gone) is no part of what the computer plays, and is not heard.
// Lives on the control loop (the graph's observer); every call is made under the loop lock.
#pragma once

#include <pipewire/pipewire.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "pipewire/pid_text.hpp"
#include "pipewire/exclusion.hpp"
#include "pipewire/graph.hpp"
#include "pipewire/mixer.hpp"
#include "pipewire/process_tree.hpp"

namespace sac::pw {

class Linker final : public Graph::Observer {
 public:
  // Told once, on the loop, when a player cannot be placed (it may be the parent's): the capture
  // must end then, and the player is not linked.
  using Failed = std::function<void(const std::string&)>;

  Linker(pw_core* core, Graph& graph, Mixer& mixer, Exclusion exclusion, Failed failed);
  ~Linker() override;
  Linker(const Linker&) = delete;
  Linker& operator=(const Linker&) = delete;

  void graphChanged() override;

 private:
  struct Decision {
    PlayerIdentity identity;
    Verdict verdict = Verdict::heard;
  };
  // A player's port linked to one of the mixer's inputs.
  struct Assignment {
    std::uint32_t input = 0;
    float weight = 0;
    pw_proxy* link = nullptr;
  };
  struct OwnPorts {
    std::map<std::uint32_t, std::uint32_t> mixerInputs;  // input index -> port id
  };

  // Whether a player is captured; none while its identity is still incomplete.
  std::optional<bool> captures(std::uint32_t nodeId, const PlayerFacts& player);
  OwnPorts ownPorts() const;
  // Each port to capture, with its weight in the mix.
  std::map<std::uint32_t, float> wantedPorts();
  void assign(std::uint32_t playerPort, float weight, const OwnPorts& own);
  void release(std::uint32_t playerPort);
  pw_proxy* link(std::uint32_t outputNode, std::uint32_t outputPort, std::uint32_t inputNode,
                 std::uint32_t inputPort);

  pw_core* core_;
  Graph& graph_;
  Mixer& mixer_;
  const Exclusion exclusion_;
  const Failed failed_;
  bool failureReported_ = false;
  const ProcessTree processTree_;
  std::map<std::uint32_t, Decision> decisions_;
  std::map<std::uint32_t, Assignment> assignments_;  // by player port
  std::deque<std::uint32_t> freeInputs_;
};

}  // namespace sac::pw
