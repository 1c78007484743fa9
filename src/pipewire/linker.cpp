#include "pipewire/linker.hpp"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pipewire/mix_weights.hpp"

namespace sac::pw {
namespace {

// Inputs are added a handful at a time: each addition is a round trip before they can be linked.
constexpr std::uint32_t kInputsPerAddition = 8;

std::optional<std::uint32_t> inputIndex(std::string_view name) {
  const std::string_view prefix = Mixer::kInputPrefix;
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  std::uint32_t index = 0;
  const auto [stop, error] = std::from_chars(name.data(), name.data() + name.size(), index);
  if (error != std::errc{} || stop != name.data() + name.size()) return std::nullopt;
  return index;
}

}  // namespace

Linker::Linker(pw_core* core, Graph& graph, Mixer& mixer, Exclusion exclusion, Failed failed)
    : core_(core),
      graph_(graph),
      mixer_(mixer),
      exclusion_(std::move(exclusion)),
      failed_(std::move(failed)) {
  for (std::uint32_t i = 0; i < mixer_.inputCount(); ++i) freeInputs_.push_back(i);
  graph_.setObserver(this);
}

Linker::~Linker() {
  graph_.setObserver(nullptr);
  for (auto& [port, assignment] : assignments_) pw_proxy_destroy(assignment.link);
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
    decision.verdict = verdictOn(identity, exclusion_, processTree_);
  }
  if (decision.verdict == Verdict::unknown && !failureReported_) {
    failureReported_ = true;
    if (failed_) {
      failed_(
          "Cannot tell whether a player belongs to the parent application: its process "
          "cannot be looked up in /proc.");
    }
  }
  return decision.verdict == Verdict::heard;
}

Linker::OwnPorts Linker::ownPorts() const {
  OwnPorts own;
  const std::optional<std::uint32_t> mixerNode = mixer_.nodeId();
  for (const auto& [id, port] : graph_.ports()) {
    if (mixerNode && port.nodeId == *mixerNode && !port.output) {
      if (const auto index = inputIndex(port.name)) own.mixerInputs[*index] = id;
    }
  }
  return own;
}

std::map<std::uint32_t, float> Linker::wantedPorts() {
  const auto& players = graph_.players();
  std::erase_if(decisions_, [&](const auto& entry) { return !players.contains(entry.first); });
  std::map<std::uint32_t, std::vector<std::uint32_t>> portsOfPlayer;
  for (const auto& [id, port] : graph_.ports()) {
    if (port.output && !port.monitor && players.contains(port.nodeId)) {
      portsOfPlayer[port.nodeId].push_back(id);
    }
  }
  const std::set<std::uint32_t> heard = graph_.portsIntoSinks();
  std::map<std::uint32_t, float> wanted;
  for (const auto& [node, portIds] : portsOfPlayer) {
    const PlayerFacts& player = players.at(node);
    // Until its own format is known, which ports carry its own channels is not known either.
    if (!player.ownChannels || captures(node, player) != true) continue;
    std::vector<PlayerPort> ports;
    for (std::uint32_t id : portIds) {
      ports.push_back({graph_.ports().at(id).channel, heard.contains(id)});
    }
    const std::vector<float> weights = mixWeights(*player.ownChannels, ports);
    for (std::size_t i = 0; i < portIds.size(); ++i) {
      if (weights[i] > 0.0f) wanted[portIds[i]] = weights[i];
    }
  }
  return wanted;
}

void Linker::graphChanged() {
  const OwnPorts own = ownPorts();
  const std::map<std::uint32_t, float> wanted = wantedPorts();

  std::vector<std::uint32_t> gone;
  for (const auto& [port, assignment] : assignments_) {
    if (!wanted.contains(port)) gone.push_back(port);
  }
  for (std::uint32_t port : gone) release(port);

  std::size_t unassigned = 0;
  for (const auto& [port, weight] : wanted) {
    if (!assignments_.contains(port)) ++unassigned;
  }
  if (unassigned > freeInputs_.size()) {
    // More inputs: they are linked once the graph announces them (another graphChanged).
    const auto shortage = static_cast<std::uint32_t>(unassigned - freeInputs_.size());
    const std::uint32_t first = mixer_.inputCount();
    const std::uint32_t added = mixer_.addInputs((shortage + kInputsPerAddition - 1) /
                                                 kInputsPerAddition * kInputsPerAddition);
    for (std::uint32_t i = first; i < first + added; ++i) freeInputs_.push_back(i);
  }
  for (const auto& [port, weight] : wanted) assign(port, weight, own);
}

void Linker::assign(std::uint32_t playerPort, float weight, const OwnPorts& own) {
  const auto assigned = assignments_.find(playerPort);
  if (assigned != assignments_.end()) {
    if (assigned->second.weight != weight) {
      assigned->second.weight = weight;
      mixer_.setWeight(assigned->second.input, weight);
    }
    return;
  }
  // The first free input that the graph has announced; newer ones may still be on their way.
  const auto usable = std::find_if(freeInputs_.begin(), freeInputs_.end(),
                                   [&](std::uint32_t i) { return own.mixerInputs.contains(i); });
  if (usable == freeInputs_.end()) return;
  const std::uint32_t input = *usable;
  pw_proxy* proxy = link(graph_.ports().at(playerPort).nodeId, playerPort, *mixer_.nodeId(),
                         own.mixerInputs.at(input));
  if (proxy == nullptr) return;
  freeInputs_.erase(usable);
  mixer_.setWeight(input, weight);
  assignments_[playerPort] = Assignment{input, weight, proxy};
}

void Linker::release(std::uint32_t playerPort) {
  const auto found = assignments_.find(playerPort);
  if (found == assignments_.end()) return;
  // Weightless first, so nothing of the port reaches the mix while its link goes away.
  mixer_.setWeight(found->second.input, 0.0f);
  pw_proxy_destroy(found->second.link);
  freeInputs_.push_back(found->second.input);
  assignments_.erase(found);
}

pw_proxy* Linker::link(std::uint32_t outputNode, std::uint32_t outputPort, std::uint32_t inputNode,
                       std::uint32_t inputPort) {
  pw_properties* props = pw_properties_new(PW_KEY_OBJECT_LINGER, "false", nullptr);
  pw_properties_setf(props, PW_KEY_LINK_OUTPUT_NODE, "%u", outputNode);
  pw_properties_setf(props, PW_KEY_LINK_OUTPUT_PORT, "%u", outputPort);
  pw_properties_setf(props, PW_KEY_LINK_INPUT_NODE, "%u", inputNode);
  pw_properties_setf(props, PW_KEY_LINK_INPUT_PORT, "%u", inputPort);
  auto* proxy = static_cast<pw_proxy*>(pw_core_create_object(
      core_, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &props->dict, 0));
  pw_properties_free(props);
  return proxy;
}

}  // namespace sac::pw
