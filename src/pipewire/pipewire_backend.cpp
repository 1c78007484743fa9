// The PipeWire capture backend. One connection serves the whole process: the permission check,
// the look at the graph and the stream all use it, and it is made on first use. The backend is
// made before the process starts any other thread, which is when the environment that
// libpipewire reads can still be changed safely.
#include <unistd.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "capture/capture_backend.hpp"
#include "pipewire/pid_text.hpp"
#include "pipewire/mixing_node_capture.hpp"
#include "pipewire/connection.hpp"
#include "pipewire/environment.hpp"
#include "pipewire/exclusion.hpp"
#include "pipewire/graph.hpp"
#include "pipewire/loop_lock.hpp"
#include "pipewire/process_tree.hpp"

namespace sac {
namespace {

StartResult failed(std::string description) {
  return {StartResult::Outcome::failed, std::move(description)};
}

class PipeWireBackend final : public CaptureBackend {
 public:
  PipeWireBackend() { pw::neutraliseInheritedPipeWireSettings(); }

  bool mayCapture() override {
    pw::Connection& connection = this->connection();
    // No daemon at all is not a refusal: the start reports it.
    if (!connection.connected()) return !connection.refused();
    pw::LoopLock lock(connection.loop());
    return !connection.refused();
  }

  StartResult start(const CaptureRequest& request,
                    std::shared_ptr<CaptureListener> listener) override {
    pw::Connection& connection = this->connection();
    if (!connection.connected()) {
      return failed(connection.failure().value_or("Not connected to PipeWire."));
    }
    pw::CaptureOrigin origin{.own = ::getpid(),
                             .inInitialPidNamespace = pw::inInitialPidNamespace()};
    if (request.excludedProcessTree)
      origin.parent = static_cast<pid_t>(*request.excludedProcessTree);
    {
      pw::LoopLock lock(connection.loop());
      // The first round trip lets every object be announced (and bound); the second lets the
      // info of what was bound arrive.
      if (!connection.roundTrip() || !connection.roundTrip()) {
        return failed(connection.failure().value_or("PipeWire did not answer in time."));
      }
      if (!connection.graph().hasOutput()) return {StartResult::Outcome::noOutput, {}};
      origin.kernelPidsAreOurs = connection.ownSecurityPid() == origin.own;
    }
    std::optional<pw::Exclusion> exclusion = pw::exclusionFor(origin, pw::ProcessTree());
    if (!exclusion) {
      return failed("Cannot tell which processes belong to the parent application (process " +
                    std::to_string(*origin.parent) + "): /proc does not show it.");
    }
    auto stream = std::make_shared<pw::MixingNodeCapture>(connection_, std::move(*exclusion),
                                                      request.sampleRate, std::move(listener));
    if (std::optional<std::string> failure = stream->start()) return failed(std::move(*failure));
    stream_ = std::move(stream);
    return {StartResult::Outcome::started, {}};
  }

 private:
  pw::Connection& connection() {
    std::lock_guard lock(mutex_);
    if (!connection_) connection_ = std::make_shared<pw::Connection>();
    return *connection_;
  }

  std::mutex mutex_;
  std::shared_ptr<pw::Connection> connection_;
  // Runs until the process ends.
  std::shared_ptr<pw::MixingNodeCapture> stream_;
};

}  // namespace

std::unique_ptr<CaptureBackend> makeSystemBackend() {
  return std::make_unique<PipeWireBackend>();
}

}  // namespace sac
