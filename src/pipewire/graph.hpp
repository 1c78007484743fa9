// What the registry tells us about the graph, kept current on the control loop: the audio
// outputs (sinks), the playing streams with the facts that identify their process and their own
// channel layout, the clients, the ports and the links between them. Players and clients are bound
// to read their info, where the process ids live, and players to read their stream format.
#pragma once

#include <pipewire/pipewire.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pipewire/pid_text.hpp"

namespace sac::pw {

// A client of the daemon, once its info has arrived.
struct ClientFacts {
  std::optional<pid_t> processId;  // application.process.id, as the client declares it
  // pipewire.sec.pid, from the kernel; none for the pulse server's clients, where it is the
  // server's own PID rather than the player's.
  std::optional<pid_t> securityPid;
};

// A playing stream (Stream/Output/Audio). Its identity is complete once its own info and, when
// it names a client, that client's info have arrived.
struct PlayerFacts {
  bool infoKnown = false;
  bool linkGroup = false;
  std::optional<std::uint32_t> clientId;
  // application.process.id. A node's properties are all the client's to write, its
  // pipewire.sec.pid included, so only the client's pipewire.sec.pid is the kernel's.
  std::optional<pid_t> processId;
  // The channel positions of the player's own stream format, once it has one (empty when its
  // channels have no positions or its format is not raw audio).
  std::optional<std::vector<std::string>> ownChannels;
};

struct PortFacts {
  std::uint32_t nodeId = 0;
  bool output = false;
  bool monitor = false;
  std::string channel;
  std::string name;
};

struct LinkFacts {
  std::uint32_t outputNode = 0;
  std::uint32_t outputPort = 0;
  std::uint32_t inputNode = 0;
  std::uint32_t inputPort = 0;
};

class Graph {
 public:
  // Starts listening to the registry. Call on the loop thread or under the loop lock, as for
  // everything here.
  explicit Graph(pw_core* core);
  ~Graph();
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;

  // Told of every change that can affect which links should exist.
  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void graphChanged() = 0;
  };
  void setObserver(Observer* observer) { observer_ = observer; }

  // Whether there is an audio output (an Audio/Sink) to capture what plays.
  bool hasOutput() const { return !sinks_.empty(); }

  const std::map<std::uint32_t, PlayerFacts>& players() const { return players_; }
  const std::map<std::uint32_t, PortFacts>& ports() const { return ports_; }
  const std::map<std::uint32_t, LinkFacts>& links() const { return links_; }
  // The output ports that play into an output device (an Audio/Sink) through a link, each with
  // the lowest id of the sinks it plays into.
  std::map<std::uint32_t, std::uint32_t> sinksOfPorts() const;
  // The facts of a client whose info has arrived, or none.
  const ClientFacts* client(std::uint32_t id) const;

 private:
  struct Bound;

  static void onGlobal(void* data, uint32_t id, uint32_t permissions, const char* type,
                       uint32_t version, const spa_dict* props);
  static void onGlobalRemove(void* data, uint32_t id);
  static void onNodeInfo(void* data, const pw_node_info* info);
  static void onNodeParam(void* data, int seq, uint32_t id, uint32_t index, uint32_t next,
                          const spa_pod* param);
  static void onClientInfo(void* data, const pw_client_info* info);

  void bind(std::uint32_t id, const char* type, std::uint32_t version, const void* events);
  void changed();

  pw_registry* registry_ = nullptr;
  spa_hook registryListener_{};
  Observer* observer_ = nullptr;
  std::map<std::uint32_t, std::unique_ptr<Bound>> bound_;
  std::set<std::uint32_t> sinks_;
  std::map<std::uint32_t, PlayerFacts> players_;
  std::map<std::uint32_t, std::optional<ClientFacts>> clients_;
  std::map<std::uint32_t, PortFacts> ports_;
  std::map<std::uint32_t, LinkFacts> links_;
};

}  // namespace sac::pw
