// The PipeWire capture platform. One connection serves the whole process: the permission check,
// the content snapshot and the stream all use it, and it is made on first use.
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "capture/platform.hpp"
#include "pipewire/capture_stream.hpp"
#include "pipewire/connection.hpp"
#include "pipewire/graph.hpp"
#include "pipewire/loop_lock.hpp"

namespace sac {
namespace {

class PipeWirePlatform final : public CapturePlatform {
 public:
  bool preflightScreenCaptureAccess() override {
    pw::Connection& connection = this->connection();
    // No daemon at all is not a refusal: the content query reports it.
    if (!connection.connected()) return !connection.refused();
    pw::LoopLock lock(connection.loop());
    return !connection.refused();
  }

  void getShareableContent(bool, bool, ShareableContentHandler completionHandler) override {
    pw::Connection& connection = this->connection();
    std::shared_ptr<ShareableContent> content;
    std::optional<Error> error;
    if (!connection.connected()) {
      error = Error{connection.failure().value_or("Not connected to PipeWire.")};
    } else {
      pw::LoopLock lock(connection.loop());
      // The first round trip lets every object be announced (and bound); the second lets the
      // info of what was bound arrive, where the process ids and the default sink live.
      if (connection.roundTrip() && connection.roundTrip()) {
        content = std::make_shared<ShareableContent>();
        content->displays = connection.graph().displays();
        content->applications = connection.graph().applications();
      } else {
        error = Error{connection.failure().value_or("PipeWire did not answer in time.")};
      }
    }
    // Outside the loop lock: the handler wakes the waiting set-up task.
    completionHandler(std::move(content), std::move(error));
  }

  std::shared_ptr<Stream> createStream(const ContentFilter& filter,
                                       const StreamConfiguration& configuration,
                                       std::shared_ptr<StreamDelegate> delegate) override {
    connection();
    return std::make_shared<pw::CaptureStream>(connection_, filter, configuration,
                                               std::move(delegate));
  }

 private:
  pw::Connection& connection() {
    std::lock_guard lock(mutex_);
    if (!connection_) connection_ = std::make_shared<pw::Connection>();
    return *connection_;
  }

  std::mutex mutex_;
  std::shared_ptr<pw::Connection> connection_;
};

}  // namespace

std::shared_ptr<CapturePlatform> makeSystemPlatform() {
  return std::make_shared<PipeWirePlatform>();
}

}  // namespace sac
