/*
 * Brings the links into the mixers into step with the graph, one full pass per graphChanged. A
 * pass works out the wanted player ports and their weights, gives each playing output a mixer,
 * releases assignments that no longer fit, adds inputs where they run short, and only then links
 * what is new. Nothing here waits for the daemon: a port whose facts or mixer input have not
 * arrived is left out until a later pass. assignments_ and freeInputs_ carry the state between
 * passes, and an input held by an assignment is absent from its mixer's free list.
 */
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

// The rest of the name must be a decimal number and nothing else: the prefix followed by "12"
// gives 12, while the prefix alone, "12x" or a number too large for 32 bits gives none.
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

Linker::Linker(pw_core* core, Graph& graph, Mixers& mixers, Exclusion exclusion, Failed failed)
    : core_(core),
      graph_(graph),
      mixers_(mixers),
      exclusion_(std::move(exclusion)),
      failed_(std::move(failed)) {
  for (std::uint32_t m = 0; m < mixers_.count(); ++m) {
    std::deque<std::uint32_t>& free = freeInputs_.emplace_back();
    for (std::uint32_t i = 0; i < mixers_.mixer(m).inputCount(); ++i) free.push_back(i);
  }
  // Registered last, once every mixer has its free list. This only stores the pointer, so the
  // first pass comes with the next change to the graph.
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
    // The client's info may still be on its way. Deciding now would rest on half an identity, so
    // the player waits for a later pass.
    if (client == nullptr) return std::nullopt;
    identity.clientProcessId = client->processId;
    identity.clientSecurityPid = client->securityPid;
  }
  auto [entry, fresh] = decisions_.try_emplace(nodeId);
  Decision& decision = entry->second;
  // The verdict is kept per node and worked out again only when the identity differs from the one
  // it was reached on.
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
  // An unknown verdict gives false here, so that player is left unlinked even after the one report
  // has been made.
  return decision.verdict == Verdict::heard;
}

Linker::OwnPorts Linker::ownPorts() const {
  OwnPorts own(mixers_.count());
  // A mixer whose node has no id yet is missing from this map, so its entry in the result stays
  // empty and nothing is linked to it.
  std::map<std::uint32_t, std::uint32_t> mixerOfNode;
  for (std::uint32_t m = 0; m < mixers_.count(); ++m) {
    if (const std::optional<std::uint32_t> node = mixers_.mixer(m).nodeId()) mixerOfNode[*node] = m;
  }
  for (const auto& [id, port] : graph_.ports()) {
    const auto mixer = mixerOfNode.find(port.nodeId);
    if (mixer == mixerOfNode.end() || port.output) continue;
    if (const auto index = inputIndex(port.name)) own[mixer->second][*index] = id;
  }
  return own;
}

std::map<std::uint32_t, Linker::WantedPort> Linker::wantedPorts() {
  const auto& players = graph_.players();
  // Forgets players that have gone, so a node id used again later gets a verdict of its own.
  std::erase_if(decisions_, [&](const auto& entry) { return !players.contains(entry.first); });
  std::map<std::uint32_t, std::vector<std::uint32_t>> portsOfPlayer;
  for (const auto& [id, port] : graph_.ports()) {
    if (port.output && !port.monitor && players.contains(port.nodeId)) {
      portsOfPlayer[port.nodeId].push_back(id);
    }
  }
  const std::map<std::uint32_t, std::uint32_t> sinksOfPorts = graph_.sinksOfPorts();
  std::map<std::uint32_t, WantedPort> wanted;
  for (const auto& [node, portIds] : portsOfPlayer) {
    const PlayerFacts& player = players.at(node);
    // Until its own format is known, which ports carry its own channels is not known either.
    if (!player.ownChannels || captures(node, player) != true) continue;
    std::vector<PlayerPort> ports;
    std::optional<std::uint32_t> output;
    for (std::uint32_t id : portIds) {
      const auto sink = sinksOfPorts.find(id);
      const bool heard = sink != sinksOfPorts.end();
      // Keeps the lowest sink over all the player's ports: with ports playing into 52 and then 40,
      // the output becomes 40.
      if (heard) output = std::min(output.value_or(sink->second), sink->second);
      ports.push_back({graph_.ports().at(id).channel, heard});
    }
    // Nothing of it plays into a sink: every weight would be zero.
    if (!output) continue;
    // Unheard ports are passed too, since the set of port channels decides how the player's own
    // are folded down. The weights come back in the order of portIds.
    const std::vector<float> weights = mixWeights(*player.ownChannels, ports);
    for (std::size_t i = 0; i < portIds.size(); ++i) {
      if (weights[i] > 0.0f) wanted[portIds[i]] = WantedPort{weights[i], *output};
    }
  }
  return wanted;
}

std::optional<std::uint32_t> Linker::addMixer() {
  const std::optional<std::uint32_t> index = mixers_.addMixer();
  if (!index) return std::nullopt;
  // The free lists are indexed by mixer, so they must grow with the count before the new mixer is
  // used.
  freeInputs_.resize(mixers_.count());
  for (std::uint32_t i = 0; i < mixers_.mixer(*index).inputCount(); ++i) {
    freeInputs_[*index].push_back(i);
  }
  return index;
}

void Linker::graphChanged() {
  const std::map<std::uint32_t, WantedPort> wanted = wantedPorts();
  std::set<std::uint32_t> playing;
  for (const auto& [port, want] : wanted) playing.insert(want.output);
  mixersOfOutputs_ =
      chooseMixers(mixersOfOutputs_, playing, mixers_.count(), [this] { return addMixer(); });
  // Taken after chooseMixers, which may add a mixer, so that there is an entry for every index
  // used below.
  const OwnPorts own = ownPorts();

  // Ports no longer captured, and those of a player that moved to another output's mixer.
  std::vector<std::uint32_t> gone;
  // Collected first and released afterwards, because release erases from the map being walked
  // here.
  for (const auto& [port, assignment] : assignments_) {
    const auto want = wanted.find(port);
    if (want == wanted.end() || mixersOfOutputs_.at(want->second.output) != assignment.mixer) {
      gone.push_back(port);
    }
  }
  for (std::uint32_t port : gone) release(port);

  // Counted after the releases, so inputs just given back are used before new ones are requested.
  std::vector<std::size_t> unassigned(mixers_.count());
  for (const auto& [port, want] : wanted) {
    if (!assignments_.contains(port)) ++unassigned[mixersOfOutputs_.at(want.output)];
  }
  for (std::uint32_t m = 0; m < mixers_.count(); ++m) {
    if (unassigned[m] <= freeInputs_[m].size()) continue;
    // More inputs: they are linked once the graph announces them (another graphChanged).
    Mixer& mixer = mixers_.mixer(m);
    const auto shortage = static_cast<std::uint32_t>(unassigned[m] - freeInputs_[m].size());
    const std::uint32_t first = mixer.inputCount();
    // Rounds the shortage up to a multiple of 8: 3 missing inputs ask for 8, and 9 ask for 16.
    // Only as many as addInputs reports are put on the free list.
    const std::uint32_t added = mixer.addInputs((shortage + kInputsPerAddition - 1) /
                                                kInputsPerAddition * kInputsPerAddition);
    for (std::uint32_t i = first; i < first + added; ++i) freeInputs_[m].push_back(i);
  }
  for (const auto& [port, want] : wanted) {
    assign(port, mixersOfOutputs_.at(want.output), want.weight, own);
  }
}

void Linker::assign(std::uint32_t playerPort, std::uint32_t mixer, float weight,
                    const OwnPorts& own) {
  const auto assigned = assignments_.find(playerPort);
  if (assigned != assignments_.end()) {
    // A port that already has a link keeps its input, and only a changed weight is passed on. A
    // change of mixer never gets this far, as the old assignment was released earlier in the pass.
    if (assigned->second.weight != weight) {
      assigned->second.weight = weight;
      mixers_.mixer(assigned->second.mixer).setWeight(assigned->second.input, weight);
    }
    return;
  }
  // The first free input that the graph has announced; newer ones (and a new mixer's node) may
  // still be on their way.
  std::deque<std::uint32_t>& free = freeInputs_[mixer];
  const auto usable = std::find_if(free.begin(), free.end(),
                                   [&](std::uint32_t i) { return own[mixer].contains(i); });
  if (usable == free.end()) return;
  const std::uint32_t input = *usable;
  // An input found in own means the mixer's node id was known when own was built, which is what
  // the dereference relies on.
  pw_proxy* proxy = link(graph_.ports().at(playerPort).nodeId, playerPort,
                         *mixers_.mixer(mixer).nodeId(), own[mixer].at(input));
  // Without a proxy the input stays on the free list and the port unassigned, so the next pass
  // tries again.
  if (proxy == nullptr) return;
  free.erase(usable);
  mixers_.mixer(mixer).setWeight(input, weight);
  assignments_[playerPort] = Assignment{mixer, input, weight, proxy};
}

void Linker::release(std::uint32_t playerPort) {
  const auto found = assignments_.find(playerPort);
  if (found == assignments_.end()) return;
  const Assignment& assignment = found->second;
  // Weightless first, so nothing of the port reaches the mix while its link goes away.
  mixers_.mixer(assignment.mixer).setWeight(assignment.input, 0.0f);
  pw_proxy_destroy(assignment.link);
  freeInputs_[assignment.mixer].push_back(assignment.input);
  // Erased last, since assignment refers into this entry.
  assignments_.erase(found);
}

pw_proxy* Linker::link(std::uint32_t outputNode, std::uint32_t outputPort, std::uint32_t inputNode,
                       std::uint32_t inputPort) {
  // With lingering off, the link does not outlive our connection to the daemon.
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
