#include "pipewire/linker.hpp"

#include <string>
#include <utility>
#include <vector>

namespace sac::pw {

Linker::Linker(pw_core* core, Graph& graph, Exclusion exclusion)
    : core_(core), graph_(graph), exclusion_(std::move(exclusion)) {
  graph_.setObserver(this);
}

Linker::~Linker() {
  graph_.setObserver(nullptr);
  for (auto& [ports, proxy] : links_) pw_proxy_destroy(proxy);
}

void Linker::setCaptureNode(std::uint32_t nodeId) {
  if (captureNode_ == nodeId) return;
  captureNode_ = nodeId;
  graphChanged();
}

std::optional<bool> Linker::captures(std::uint32_t nodeId, const PlayerFacts& player) {
  if (!player.infoKnown) return std::nullopt;
  // The playback half of a loopback or filter carries audio already captured at its source.
  if (player.linkGroup) return false;
  PlayerIdentity identity{.nodeProcessId = player.processId};
  if (player.clientId) {
    const ClientFacts* client = graph_.client(*player.clientId);
    if (client == nullptr) return std::nullopt;
    identity.clientProcessId = client->processId;
    identity.clientSecurityPid = client->securityPid;
  }
  auto [entry, fresh] = decisions_.try_emplace(nodeId);
  Decision& decision = entry->second;
  if (fresh || decision.identity != identity) {
    decision.identity = identity;
    decision.excluded = isExcludedPlayer(identity, exclusion_, processTree_);
  }
  return !decision.excluded;
}

void Linker::graphChanged() {
  const auto& ports = graph_.ports();
  const auto& players = graph_.players();
  std::erase_if(decisions_, [&](const auto& entry) { return !players.contains(entry.first); });

  std::optional<std::uint32_t> leftInput;
  std::optional<std::uint32_t> rightInput;
  if (captureNode_) {
    for (const auto& [id, port] : ports) {
      if (port.nodeId != *captureNode_ || port.output) continue;
      if (port.channel == "FL") leftInput = id;
      if (port.channel == "FR") rightInput = id;
    }
  }

  std::set<PortPair> wanted;
  // Our inputs appear one at a time; linking before both exist would leave a side unlinked.
  if (leftInput && rightInput) {
    for (const auto& [id, port] : ports) {
      if (!port.output || port.monitor) continue;
      const auto player = players.find(port.nodeId);
      if (player == players.end()) continue;
      if (captures(port.nodeId, player->second) != true) continue;
      const CaptureSides sides = sidesForChannel(port.channel);
      if (sides.left) wanted.insert({id, *leftInput});
      if (sides.right) wanted.insert({id, *rightInput});
    }
  }

  std::erase_if(links_, [&](const auto& entry) {
    if (wanted.contains(entry.first)) return false;
    pw_proxy_destroy(entry.second);
    return true;
  });
  for (const PortPair& pair : wanted) {
    if (!links_.contains(pair)) link(graph_.ports().at(pair.first).nodeId, pair.first, pair.second);
  }
}

void Linker::link(std::uint32_t outputNode, std::uint32_t outputPort, std::uint32_t inputPort) {
  pw_properties* props = pw_properties_new(PW_KEY_OBJECT_LINGER, "false", nullptr);
  pw_properties_setf(props, PW_KEY_LINK_OUTPUT_NODE, "%u", outputNode);
  pw_properties_setf(props, PW_KEY_LINK_OUTPUT_PORT, "%u", outputPort);
  pw_properties_setf(props, PW_KEY_LINK_INPUT_NODE, "%u", *captureNode_);
  pw_properties_setf(props, PW_KEY_LINK_INPUT_PORT, "%u", inputPort);
  auto* proxy = static_cast<pw_proxy*>(pw_core_create_object(
      core_, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &props->dict, 0));
  pw_properties_free(props);
  if (proxy != nullptr) links_[{outputPort, inputPort}] = proxy;
}

}  // namespace sac::pw
