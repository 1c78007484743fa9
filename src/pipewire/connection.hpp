// One connection to the PipeWire daemon for the whole process: the control thread loop, the core,
// and what the daemon has said about us (refused, gone, who it takes us for). Made once, on first
// use.
#pragma once

#include <pipewire/pipewire.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sac::pw {

class Graph;

// Whether the daemon's access module holds a client with this `pipewire.access` value until
// someone (the session manager, a portal) grants it access. The module marks the clients it lets
// in at once "unrestricted"; a daemon without the module marks none.
bool accessAwaitsGrant(const char* access);

class Connection {
 public:
  // How long the daemon may take to answer. A daemon that is merely busy answers within
  // milliseconds; one that has not answered by then is stopped or hung, which is a failure of the
  // capture, not a refusal of it.
  static constexpr std::chrono::seconds kAnswerBound{10};
  // How long a client that the access rules hold back waits to be granted access. A session
  // manager that grants does so within milliseconds; a client that nobody grants is never
  // answered at all, and this is how that refusal shows.
  static constexpr std::chrono::seconds kGrantBound{3};

  // Connects and waits (bounded) for the daemon's first answer. Check connected() / failure()
  // for the outcome.
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The control loop; hold its lock (LoopLock) around every call below and every use of core().
  pw_thread_loop* loop() const { return loop_; }
  pw_core* core() const { return core_; }
  Graph& graph() { return *graph_; }

  bool connected() const { return core_ != nullptr; }
  // Whether the daemon refused this client: at connect, by a core error, or by holding it back
  // under its access rules with nobody granting it access.
  bool refused() const { return refused_; }
  // Why the connection cannot be used (no daemon, refused, silent, lost), or none while it can.
  const std::optional<std::string>& failure() const { return failure_; }
  // The PID the daemon's kernel gave for our socket (`pipewire.sec.pid` of our own client).
  std::optional<pid_t> ownSecurityPid() const { return ownSecurityPid_; }

  // One round trip to the daemon: every event it sent before has been handled when this returns
  // true. False on a failure of the connection or when kAnswerBound passes.
  bool roundTrip();

  // Called on the loop thread, once, when the connection fails after it was made.
  void setFailureListener(std::function<void(const std::string&)> listener);

 private:
  static void onCoreInfo(void* data, const pw_core_info* info);
  static void onCoreDone(void* data, uint32_t id, int seq);
  static void onCoreError(void* data, uint32_t id, int seq, int res, const char* message);
  static void onOwnClientInfo(void* data, const pw_client_info* info);

  void awaitFirstAnswer();
  void fail(std::string description);

  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  spa_hook coreListener_{};
  spa_hook ownClientListener_{};
  std::unique_ptr<Graph> graph_;
  int pendingSeq_ = -1;
  bool pendingAnswered_ = false;
  bool heardFromDaemon_ = false;
  std::optional<std::string> access_;
  std::optional<pid_t> ownSecurityPid_;
  bool refused_ = false;
  std::optional<std::string> failure_;
  std::function<void(const std::string&)> failureListener_;
};

}  // namespace sac::pw
