// One connection to the PipeWire daemon for the whole process: the control thread loop, the core,
// and what the daemon has said about us (refused, gone). Made once, on first use.
#pragma once

#include <pipewire/pipewire.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sac::pw {

class Graph;

class Connection {
 public:
  // How long a round trip to the daemon may take before we stop waiting. A client that the
  // daemon keeps but grants nothing is never answered, so this bound is also how such a
  // refusal shows.
  static constexpr std::chrono::seconds kRoundTripBound{3};

  // Connects at once. Check connected() / failure() for the outcome.
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The control loop; hold its lock (LoopLock) around every call below and every use of core().
  pw_thread_loop* loop() const { return loop_; }
  pw_core* core() const { return core_; }
  Graph& graph() { return *graph_; }

  bool connected() const { return core_ != nullptr; }
  // Whether the daemon refused this client: at connect, by a core error, or by never answering
  // our first round trip.
  bool refused() const { return refused_; }
  // Why the connection cannot be used (no daemon, refused, lost), or none while it can.
  const std::optional<std::string>& failure() const { return failure_; }

  // One round trip to the daemon: every event it sent before has been handled when this returns
  // true. False on a failure of the connection or when kRoundTripBound passes.
  bool roundTrip();

  // Called on the loop thread, once, when the connection fails after it was made.
  void setFailureListener(std::function<void(const std::string&)> listener);

 private:
  static void onCoreDone(void* data, uint32_t id, int seq);
  static void onCoreError(void* data, uint32_t id, int seq, int res, const char* message);

  void fail(std::string description);

  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  spa_hook coreListener_{};
  std::unique_ptr<Graph> graph_;
  int pendingSeq_ = -1;
  bool pendingAnswered_ = false;
  bool refused_ = false;
  std::optional<std::string> failure_;
  std::function<void(const std::string&)> failureListener_;
};

}  // namespace sac::pw
