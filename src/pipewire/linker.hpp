// Keeps our nodes linked to what the capture should hear: every port of a captured player that
// plays into an output device gets an input of its own on a mixer (a capture node), at the weight
// that down-mixes the player properly. All of a player's ports go to the mixer of the output it
// plays into (the lowest-numbered one, when it plays into several: those already share a
// driver), and each output has a mixer of its own (`chooseMixers`), so our links never put two
// outputs under one driver. Links are made as players, ports and their links to sinks appear, and
// dropped as they go: a player that plays into no sink (never routed, or its sink gone) is no
// part of what the computer plays, and is not heard.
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
#include <vector>

#include "pipewire/exclusion.hpp"
#include "pipewire/graph.hpp"
#include "pipewire/mixer.hpp"
#include "pipewire/output_mixers.hpp"
#include "pipewire/pid_text.hpp"
#include "pipewire/process_tree.hpp"

namespace sac::pw {

class Linker final : public Graph::Observer {
 public:
  // Told once, on the loop, when a player cannot be placed (it may be the parent's): the capture
  // must end then, and the player is not linked.
  using Failed = std::function<void(const std::string&)>;

  // The capture's mixers. Mixer 0 always exists; the others are made on demand and, like inputs,
  // never go before the end, so no real-time side sees its node vanish.
  class Mixers {
   public:
    virtual ~Mixers() = default;
    virtual std::uint32_t count() const = 0;
    virtual Mixer& mixer(std::uint32_t index) = 0;
    // Makes and connects another mixer; its index (the count before), or none when the capture
    // takes no more of them. Its ports are linked once the graph announces them.
    virtual std::optional<std::uint32_t> addMixer() = 0;
  };

  Linker(pw_core* core, Graph& graph, Mixers& mixers, Exclusion exclusion, Failed failed);
  ~Linker() override;
  Linker(const Linker&) = delete;
  Linker& operator=(const Linker&) = delete;

  void graphChanged() override;

 private:
  struct Decision {
    PlayerIdentity identity;
    Verdict verdict = Verdict::heard;
  };
  // A player's port linked to one of a mixer's inputs.
  struct Assignment {
    std::uint32_t mixer = 0;
    std::uint32_t input = 0;
    float weight = 0;
    pw_proxy* link = nullptr;
  };
  // A port to capture: its weight in the mix and the output its player plays into.
  struct WantedPort {
    float weight = 0;
    std::uint32_t output = 0;
  };
  // By mixer: the inputs the graph has announced, input index -> port id.
  using OwnPorts = std::vector<std::map<std::uint32_t, std::uint32_t>>;

  // Whether a player is captured; none while its identity is still incomplete.
  std::optional<bool> captures(std::uint32_t nodeId, const PlayerFacts& player);
  OwnPorts ownPorts() const;
  // Each port to capture, by port id.
  std::map<std::uint32_t, WantedPort> wantedPorts();
  // Another mixer with its inputs free, or none.
  std::optional<std::uint32_t> addMixer();
  void assign(std::uint32_t playerPort, std::uint32_t mixer, float weight, const OwnPorts& own);
  void release(std::uint32_t playerPort);
  pw_proxy* link(std::uint32_t outputNode, std::uint32_t outputPort, std::uint32_t inputNode,
                 std::uint32_t inputPort);

  pw_core* core_;
  Graph& graph_;
  Mixers& mixers_;
  const Exclusion exclusion_;
  const Failed failed_;
  bool failureReported_ = false;
  const ProcessTree processTree_;
  std::map<std::uint32_t, Decision> decisions_;
  std::map<std::uint32_t, Assignment> assignments_;  // by player port
  MixersOfOutputs mixersOfOutputs_;
  std::vector<std::deque<std::uint32_t>> freeInputs_;  // by mixer
};

}  // namespace sac::pw
