#include "pipewire/mixing_node_capture.hpp"

#include <cerrno>
#include <span>
#include <thread>
#include <utility>

#include "pipewire/connection.hpp"
#include "pipewire/graph.hpp"
#include "pipewire/linker.hpp"
#include "pipewire/loop_lock.hpp"

namespace sac::pw {
namespace {

std::uint32_t latencyRate(std::int64_t requested) {
  // The rate the node's latency is counted at. One the graph would not take falls back to its
  // usual rate.
  constexpr std::int64_t kFallbackRate = 48000;
  constexpr std::int64_t kHighestRate = 768000;
  return static_cast<std::uint32_t>(requested > 0 && requested <= kHighestRate ? requested
                                                                               : kFallbackRate);
}

std::uint32_t latencyFrames(std::uint32_t rate) {
  return static_cast<std::uint32_t>(rate * kNodeLatency.count() / 1000);
}

}  // namespace

// One mixer and the core's stream it feeds: its process callback is the one producer of that
// stream, so each stream's blocks come one at a time and in order.
class MixingNodeCapture::MixerStream final : public Mixer::Output {
 public:
  MixerStream(CaptureListener& listener, std::uint32_t stream, pw_core* core,
              std::uint32_t latencyFrames, std::uint32_t latencyRate, Mixer::Events events)
      : listener_(listener),
        stream_(stream),
        mixer_(core, latencyFrames, latencyRate, std::move(events), *this) {}

  Mixer& mixer() { return mixer_; }

  // Real-time: hands one cycle's mix to the listener.
  void cycle(const float* mono, std::uint32_t frames, std::uint64_t cycleStartNs,
             std::uint32_t rate) noexcept override {
    if (rate == 0 || frames == 0) return;
    // The driver's estimate of when the cycle started, on CLOCK_MONOTONIC: the host's clock. A
    // cycle without one follows the one before.
    std::optional<std::int64_t> time;
    if (cycleStartNs != 0) time = static_cast<std::int64_t>(cycleStartNs);
    listener_.captured(
        CapturedBlock{std::span<const float>(mono, frames), rate, time, false, stream_});
  }

 private:
  CaptureListener& listener_;
  const std::uint32_t stream_;
  // Last, so it goes first: its node stops calling cycle() before the rest goes.
  Mixer mixer_;
};

MixingNodeCapture::MixingNodeCapture(std::shared_ptr<Connection> connection, Exclusion exclusion,
                                     std::int64_t sampleRate,
                                     std::shared_ptr<CaptureListener> listener)
    : connection_(std::move(connection)), listener_(std::move(listener)) {
  if (!connection_->connected()) return;
  LoopLock lock(connection_->loop());
  latencyRate_ = latencyRate(sampleRate);
  latencyFrames_ = latencyFrames(latencyRate_);
  auto failed = [this](const std::string& description) { stopped(description); };
  auto placed = [this] {
    if (linker_) linker_->graphChanged();
  };
  // The start waits for mixer 0 alone; the others run when their outputs' drivers do.
  auto streaming = [this] {
    streaming_ = true;
    pw_thread_loop_signal(connection_->loop(), false);
  };
  mixers_.push_back(std::make_unique<MixerStream>(*listener_, 0, connection_->core(),
                                                  latencyFrames_, latencyRate_,
                                                  Mixer::Events{placed, streaming, failed}));
  linker_ =
      std::make_unique<Linker>(connection_->core(), connection_->graph(),
                               static_cast<Linker::Mixers&>(*this), std::move(exclusion), failed);
  connection_->setFailureListener(failed);
}

MixingNodeCapture::~MixingNodeCapture() {
  if (connection_->connected()) {
    LoopLock lock(connection_->loop());
    connection_->setFailureListener(nullptr);
    linker_.reset();
    mixers_.clear();
  }
}

std::optional<std::string> MixingNodeCapture::start() {
  if (!connection_->connected()) {
    return connection_->failure().value_or("Not connected to PipeWire.");
  }
  LoopLock lock(connection_->loop());
  if (connection_->failure()) return *connection_->failure();
  Mixer& first = mixers_.front()->mixer();
  if (std::optional<std::string> failure = first.connect()) return failure;

  timespec deadline{};
  pw_thread_loop_get_time(
      connection_->loop(), &deadline,
      std::chrono::duration_cast<std::chrono::nanoseconds>(kStartBound).count());
  while (!streaming_ && !startFailure_) {
    if (pw_thread_loop_timed_wait_full(connection_->loop(), &deadline) == -ETIMEDOUT) break;
  }
  if (startFailure_) return *startFailure_;
  if (!streaming_) {
    return "The capture node did not start within " + std::to_string(kStartBound.count()) +
           " seconds (it stayed " + first.stateName() + ").";
  }
  started_ = true;
  return std::nullopt;
}

std::uint32_t MixingNodeCapture::count() const {
  return static_cast<std::uint32_t>(mixers_.size());
}

Mixer& MixingNodeCapture::mixer(std::uint32_t index) {
  return mixers_.at(index)->mixer();
}

std::optional<std::uint32_t> MixingNodeCapture::addMixer() {
  // When the core takes no more streams, no mixer is made: the Linker puts the output's players
  // on mixer 0, whose links then join that output to mixer 0's driver (one device may follow
  // another's clock), but all of it is still heard.
  if (noMoreStreams_) return std::nullopt;
  const std::optional<std::uint32_t> stream = listener_->openStream();
  if (!stream) {
    noMoreStreams_ = true;
    return std::nullopt;
  }
  auto failed = [this](const std::string& description) { stopped(description); };
  auto placed = [this] {
    if (linker_) linker_->graphChanged();
  };
  const auto index = static_cast<std::uint32_t>(mixers_.size());
  mixers_.push_back(std::make_unique<MixerStream>(*listener_, *stream, connection_->core(),
                                                  latencyFrames_, latencyRate_,
                                                  Mixer::Events{placed, [] {}, failed}));
  if (std::optional<std::string> failure = mixers_.back()->mixer().connect()) stopped(*failure);
  return index;
}

void MixingNodeCapture::stopped(const std::string& description) {
  if (!started_) {
    if (!startFailure_) startFailure_ = description;
    pw_thread_loop_signal(connection_->loop(), false);
    return;
  }
  if (stopReported_ || !listener_) return;
  stopReported_ = true;
  // Off the loop thread: the listener may block or end the process, and must not do so while
  // holding the loop lock that other threads wait on.
  std::thread([self = shared_from_this(), description] {
    self->listener_->captureStopped(description);
  }).detach();
}

}  // namespace sac::pw
