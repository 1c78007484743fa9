// Keeps our capture stream linked to every player it should hear: each port of a captured player
// to the input of the matching side, made as players and ports appear and dropped as they go.
// Lives on the control loop (the graph's observer); every call is made under the loop lock.
#pragma once

#include <pipewire/pipewire.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "pipewire/capture_rules.hpp"
#include "pipewire/exclusion.hpp"
#include "pipewire/graph.hpp"
#include "pipewire/process_tree.hpp"

namespace sac::pw {

class Linker final : public Graph::Observer {
 public:
  Linker(pw_core* core, Graph& graph, Exclusion exclusion);
  ~Linker() override;
  Linker(const Linker&) = delete;
  Linker& operator=(const Linker&) = delete;

  // Our capture node, once the stream has one; linking starts when its two inputs exist.
  void setCaptureNode(std::uint32_t nodeId);

  void graphChanged() override;

  std::size_t linkCount() const { return links_.size(); }

 private:
  struct Decision {
    PlayerIdentity identity;
    bool excluded = false;
  };
  using PortPair = std::pair<std::uint32_t, std::uint32_t>;  // output port, input port

  // Whether a player is captured; none while its identity is still incomplete.
  std::optional<bool> captures(std::uint32_t nodeId, const PlayerFacts& player);
  void link(std::uint32_t outputNode, std::uint32_t outputPort, std::uint32_t inputPort);

  pw_core* core_;
  Graph& graph_;
  const Exclusion exclusion_;
  const ProcessTree processTree_;
  std::optional<std::uint32_t> captureNode_;
  std::map<std::uint32_t, Decision> decisions_;
  std::map<PortPair, pw_proxy*> links_;
};

}  // namespace sac::pw
