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

MixingNodeCapture::MixingNodeCapture(std::shared_ptr<Connection> connection, Exclusion exclusion,
                                     std::int64_t sampleRate,
                                     std::shared_ptr<CaptureListener> listener)
    : connection_(std::move(connection)), listener_(std::move(listener)) {
  if (!connection_->connected()) return;
  LoopLock lock(connection_->loop());
  auto failed = [this](const std::string& description) { stopped(description); };
  auto placed = [this] {
    if (linker_) linker_->graphChanged();
  };
  auto streaming = [this] {
    streaming_ = true;
    pw_thread_loop_signal(connection_->loop(), false);
  };
  const std::uint32_t rate = latencyRate(sampleRate);
  mixer_ = std::make_unique<Mixer>(connection_->core(), latencyFrames(rate), rate,
                                   Mixer::Events{placed, streaming, failed},
                                   static_cast<Mixer::Output&>(*this));
  linker_ = std::make_unique<Linker>(connection_->core(), connection_->graph(), *mixer_,
                                     std::move(exclusion), failed);
  connection_->setFailureListener(failed);
}

MixingNodeCapture::~MixingNodeCapture() {
  if (connection_->connected()) {
    LoopLock lock(connection_->loop());
    connection_->setFailureListener(nullptr);
    linker_.reset();
    mixer_.reset();
  }
}

std::optional<std::string> MixingNodeCapture::start() {
  if (!connection_->connected()) {
    return connection_->failure().value_or("Not connected to PipeWire.");
  }
  LoopLock lock(connection_->loop());
  if (connection_->failure()) return *connection_->failure();
  if (std::optional<std::string> failure = mixer_->connect()) return failure;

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
           " seconds (it stayed " + mixer_->stateName() + ").";
  }
  started_ = true;
  return std::nullopt;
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

void MixingNodeCapture::cycle(const float* mono, std::uint32_t frames, std::uint64_t cycleStartNs,
                              std::uint32_t rate) noexcept {
  if (rate == 0 || frames == 0) return;
  // The driver's estimate of when the cycle started, on CLOCK_MONOTONIC: the host's clock. A
  // cycle without one follows the one before.
  std::optional<std::int64_t> time;
  if (cycleStartNs != 0) time = static_cast<std::int64_t>(cycleStartNs);
  listener_->captured(CapturedBlock{std::span<const float>(mono, frames), rate, time, false});
}

}  // namespace sac::pw
