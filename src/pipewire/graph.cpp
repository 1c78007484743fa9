#include "pipewire/graph.hpp"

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
        return events;
      }();
      self->players_[id] = PlayerFacts{};
      self->bind(id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, &nodeEvents);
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
    self->ports_[id] = std::move(port);
    self->changed();
  }
}

void Graph::onGlobalRemove(void* data, uint32_t id) {
  auto* self = static_cast<Graph*>(data);
  self->bound_.erase(id);
  self->sinks_.erase(id);
  const bool affectsLinks = self->players_.erase(id) + self->ports_.erase(id) > 0;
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
