#include "pipewire/graph.hpp"

#include <spa/debug/types.h>
#include <spa/param/audio/format-utils.h>
#include <spa/param/audio/type-info.h>
#include <spa/param/format-utils.h>
#include <spa/utils/dict.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace sac::pw {
namespace {

constexpr const char* kSinkClass = "Audio/Sink";
constexpr const char* kPlayerClass = "Stream/Output/Audio";
constexpr const char* kPulseServerApi = "pipewire-pulse";

bool equals(const char* text, const char* expected) {
  return text != nullptr && std::strcmp(text, expected) == 0;
}

const char* lookup(const spa_dict* props, const char* key) {
  return props != nullptr ? spa_dict_lookup(props, key) : nullptr;
}

std::optional<std::uint32_t> parseId(const char* text) {
  if (text == nullptr) return std::nullopt;
  const char* end = text + std::strlen(text);
  std::uint32_t id = 0;
  const auto [stop, error] = std::from_chars(text, end, id);
  if (error != std::errc{} || stop != end) return std::nullopt;
  return id;
}

// The channel positions of a raw audio format by their short names (FL, FR, AUX0, ...), as ports
// name their channel. Empty when the format is not raw audio or its channels have no positions.
std::vector<std::string> ownChannelsOf(const spa_pod* format) {
  std::uint32_t mediaType = 0;
  std::uint32_t mediaSubtype = 0;
  if (format == nullptr || spa_format_parse(format, &mediaType, &mediaSubtype) < 0 ||
      mediaType != SPA_MEDIA_TYPE_audio || mediaSubtype != SPA_MEDIA_SUBTYPE_raw) {
    return {};
  }
  spa_audio_info_raw info{};
  if (spa_format_audio_raw_parse(format, &info) < 0) return {};
  if ((info.flags & SPA_AUDIO_FLAG_UNPOSITIONED) != 0) return {};
  std::vector<std::string> channels;
  for (std::uint32_t i = 0; i < info.channels && i < SPA_AUDIO_MAX_CHANNELS; ++i) {
    const char* name = spa_debug_type_find_short_name(spa_type_audio_channel, info.position[i]);
    if (name == nullptr || info.position[i] == SPA_AUDIO_CHANNEL_UNKNOWN) return {};
    channels.emplace_back(name);
  }
  return channels;
}

}  // namespace

// A proxy we bound to hear an object's info or properties, with its listener.
struct Graph::Bound {
  Graph* graph = nullptr;
  std::uint32_t id = 0;
  pw_proxy* proxy = nullptr;
  spa_hook listener{};
  ~Bound() {
    spa_hook_remove(&listener);
    pw_proxy_destroy(proxy);
  }
};

Graph::Graph(pw_core* core) {
  registry_ = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
  static const pw_registry_events registryEvents = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = &Graph::onGlobal;
    events.global_remove = &Graph::onGlobalRemove;
    return events;
  }();
  pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
}

Graph::~Graph() {
  bound_.clear();
  spa_hook_remove(&registryListener_);
  pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
}

const ClientFacts* Graph::client(std::uint32_t id) const {
  const auto found = clients_.find(id);
  if (found == clients_.end() || !found->second) return nullptr;
  return &*found->second;
}

void Graph::bind(std::uint32_t id, const char* type, std::uint32_t version, const void* events) {
  auto bound = std::make_unique<Bound>();
  bound->graph = this;
  bound->id = id;
  bound->proxy = static_cast<pw_proxy*>(pw_registry_bind(registry_, id, type, version, 0));
  if (bound->proxy == nullptr) return;
  pw_proxy_add_object_listener(bound->proxy, &bound->listener, events, bound.get());
  bound_[id] = std::move(bound);
}

void Graph::changed() {
  if (observer_ != nullptr) observer_->graphChanged();
}

void Graph::onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t,
                     const spa_dict* props) {
  auto* self = static_cast<Graph*>(data);
  if (equals(type, PW_TYPE_INTERFACE_Node)) {
    const char* mediaClass = lookup(props, PW_KEY_MEDIA_CLASS);
    if (equals(mediaClass, kSinkClass)) {
      self->sinks_.insert(id);
    } else if (equals(mediaClass, kPlayerClass)) {
      static const pw_node_events nodeEvents = [] {
        pw_node_events events{};
        events.version = PW_VERSION_NODE_EVENTS;
        events.info = &Graph::onNodeInfo;
        events.param = &Graph::onNodeParam;
        return events;
      }();
      self->players_[id] = PlayerFacts{};
      self->bind(id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, &nodeEvents);
      // The player's own format tells which of its ports carry its own channels; the daemon
      // sends it now and again whenever it changes.
      const auto bound = self->bound_.find(id);
      if (bound != self->bound_.end()) {
        std::uint32_t formatParam = SPA_PARAM_Format;
        pw_node_subscribe_params(reinterpret_cast<pw_node*>(bound->second->proxy), &formatParam, 1);
      }
    }
  } else if (equals(type, PW_TYPE_INTERFACE_Client)) {
    static const pw_client_events clientEvents = [] {
      pw_client_events events{};
      events.version = PW_VERSION_CLIENT_EVENTS;
      events.info = &Graph::onClientInfo;
      return events;
    }();
    self->clients_[id] = std::nullopt;
    self->bind(id, PW_TYPE_INTERFACE_Client, PW_VERSION_CLIENT, &clientEvents);
  } else if (equals(type, PW_TYPE_INTERFACE_Port)) {
    const char* nodeId = lookup(props, PW_KEY_NODE_ID);
    const char* direction = lookup(props, PW_KEY_PORT_DIRECTION);
    const char* channel = lookup(props, PW_KEY_AUDIO_CHANNEL);
    if (direction == nullptr) return;
    const std::optional<std::uint32_t> node = parseId(nodeId);
    if (!node) return;
    PortFacts port;
    port.nodeId = *node;
    port.output = equals(direction, "out");
    port.monitor = equals(lookup(props, PW_KEY_PORT_MONITOR), "true");
    port.channel = channel != nullptr ? channel : "";
    const char* name = lookup(props, PW_KEY_PORT_NAME);
    port.name = name != nullptr ? name : "";
    self->ports_[id] = std::move(port);
    self->changed();
  } else if (equals(type, PW_TYPE_INTERFACE_Link)) {
    const auto outputNode = parseId(lookup(props, PW_KEY_LINK_OUTPUT_NODE));
    const auto outputPort = parseId(lookup(props, PW_KEY_LINK_OUTPUT_PORT));
    const auto inputNode = parseId(lookup(props, PW_KEY_LINK_INPUT_NODE));
    const auto inputPort = parseId(lookup(props, PW_KEY_LINK_INPUT_PORT));
    if (!outputNode || !outputPort || !inputNode || !inputPort) return;
    self->links_[id] = LinkFacts{*outputNode, *outputPort, *inputNode, *inputPort};
    self->changed();
  }
}

std::map<std::uint32_t, std::uint32_t> Graph::sinksOfPorts() const {
  std::map<std::uint32_t, std::uint32_t> ports;
  for (const auto& [id, link] : links_) {
    if (!sinks_.contains(link.inputNode)) continue;
    const auto [entry, fresh] = ports.try_emplace(link.outputPort, link.inputNode);
    if (!fresh) entry->second = std::min(entry->second, link.inputNode);
  }
  return ports;
}

void Graph::onGlobalRemove(void* data, uint32_t id) {
  auto* self = static_cast<Graph*>(data);
  self->bound_.erase(id);
  const bool affectsLinks = self->sinks_.erase(id) + self->players_.erase(id) +
                                self->ports_.erase(id) + self->links_.erase(id) >
                            0;
  self->clients_.erase(id);
  if (affectsLinks) self->changed();
}

void Graph::onNodeInfo(void* data, const pw_node_info* info) {
  auto* bound = static_cast<Bound*>(data);
  Graph* self = bound->graph;
  const auto found = self->players_.find(bound->id);
  if (found == self->players_.end() || (info->change_mask & PW_NODE_CHANGE_MASK_PROPS) == 0) {
    return;
  }
  PlayerFacts& player = found->second;
  player.infoKnown = true;
  player.linkGroup = lookup(info->props, PW_KEY_NODE_LINK_GROUP) != nullptr;
  player.clientId = parseId(lookup(info->props, PW_KEY_CLIENT_ID));
  player.processId = parsePid(lookup(info->props, PW_KEY_APP_PROCESS_ID));
  self->changed();
}

void Graph::onNodeParam(void* data, int, uint32_t id, uint32_t, uint32_t, const spa_pod* param) {
  auto* bound = static_cast<Bound*>(data);
  Graph* self = bound->graph;
  const auto found = self->players_.find(bound->id);
  if (found == self->players_.end() || id != SPA_PARAM_Format) return;
  found->second.ownChannels = ownChannelsOf(param);
  self->changed();
}

void Graph::onClientInfo(void* data, const pw_client_info* info) {
  auto* bound = static_cast<Bound*>(data);
  Graph* self = bound->graph;
  const auto found = self->clients_.find(bound->id);
  if (found == self->clients_.end() || (info->change_mask & PW_CLIENT_CHANGE_MASK_PROPS) == 0) {
    return;
  }
  ClientFacts facts{parsePid(lookup(info->props, PW_KEY_APP_PROCESS_ID)),
                    parsePid(lookup(info->props, PW_KEY_SEC_PID))};
  // The pulse server connects on behalf of each libpulse player: the socket's PID is the
  // server's own, which would tie every such player to whoever started the server.
  if (equals(lookup(info->props, PW_KEY_CLIENT_API), kPulseServerApi)) facts.securityPid.reset();
  found->second = facts;
  self->changed();
}

}  // namespace sac::pw
