#include "pipewire/capture_stream.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "audio/stream_format.hpp"
#include "audio/stream_resampler.hpp"
#include "pipewire/capture_rules.hpp"
#include "pipewire/connection.hpp"
#include "pipewire/graph.hpp"
#include "pipewire/linker.hpp"
#include "pipewire/loop_lock.hpp"
#include "pipewire/mixer.hpp"
#include "pipewire/sample_ring.hpp"
#include "pipewire/wall_clock_pacer.hpp"

namespace sac::pw {

// Rate changes in order, from the real-time side to the drain: a fixed queue with one writer and
// one reader. The graph changes rate only while idle, so a handful is all that can be pending.
class RateChanges {
 public:
  // Real-time safe. False when full (the change is then lost).
  bool push(RateChange change) noexcept {
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == kSize) return false;
    entries_[tail % kSize] = change;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }
  std::optional<RateChange> front() const noexcept {
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
    return entries_[head % kSize];
  }
  void pop() noexcept {
    head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }

 private:
  static constexpr std::uint64_t kSize = 16;
  std::array<RateChange, kSize> entries_{};
  std::atomic<std::uint64_t> head_{0};
  std::atomic<std::uint64_t> tail_{0};
};

// What the real-time side shares with the drain task. The drain holds it too, so it outlives
// the capture for as long as the drain still runs.
struct Delivery {
  explicit Delivery(std::size_t ringFrames)
      : ring(ringFrames, 1), wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Delivery() {
    if (wakeFd >= 0) ::close(wakeFd);
  }

  // Real-time safe: one non-blocking write to an eventfd.
  void wake() noexcept {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
  }

  // Blocks until woken; clears the wake-ups.
  void awaitWake() noexcept {
    pollfd ready{wakeFd, POLLIN, 0};
    while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
    }
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(wakeFd, &count, sizeof count);
  }

  // Mono frames at the graph's rate, with the rate's changes beside them.
  SampleRing ring;
  RateChanges rateChanges;
  const int wakeFd;
  std::atomic<bool> stopping{false};
};

namespace {

std::uint32_t usableRate(std::int64_t requested) {
  // The rate the drain resamples to. One no resampler should be asked for falls back to the usual
  // graph rate; the listener's conversion takes blocks at any rate.
  constexpr std::int64_t kFallbackRate = 48000;
  constexpr std::int64_t kHighestRate = 768000;
  return static_cast<std::uint32_t>(requested > 0 && requested <= kHighestRate ? requested
                                                                               : kFallbackRate);
}

// A sample below half a step of 16-bit output rounds to nothing: such a cycle is silence.
constexpr float kSilence = 0.5f / 32768.0f;

bool silent(const float* samples, std::size_t count) {
  float loudest = 0.0f;
  for (std::size_t i = 0; i < count; ++i) loudest = std::max(loudest, std::abs(samples[i]));
  return loudest < kSilence;
}

std::uint32_t latencyFrames(std::uint32_t rate) {
  return static_cast<std::uint32_t>(rate * kNodeLatency.count() / 1000);
}

}  // namespace

CaptureStream::CaptureStream(std::shared_ptr<Connection> connection, Exclusion exclusion,
                             std::int64_t sampleRate, std::shared_ptr<CaptureListener> listener)
    : connection_(std::move(connection)),
      listener_(std::move(listener)),
      requestedRate_(usableRate(sampleRate)),
      delivery_(std::make_shared<Delivery>(kRingRate * kRingDuration.count())) {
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
  mixer_ = std::make_unique<Mixer>(connection_->core(), latencyFrames(requestedRate_),
                                   requestedRate_, Mixer::Events{placed, streaming, failed},
                                   static_cast<Mixer::Output&>(*this));
  linker_ = std::make_unique<Linker>(connection_->core(), connection_->graph(), *mixer_,
                                     std::move(exclusion), failed);
  connection_->setFailureListener(failed);
}

CaptureStream::~CaptureStream() {
  if (connection_->connected()) {
    LoopLock lock(connection_->loop());
    connection_->setFailureListener(nullptr);
    linker_.reset();
    mixer_.reset();
  }
  delivery_->stopping.store(true);
  delivery_->wake();
  if (drain_.joinable()) drain_.join();
}

std::optional<std::string> CaptureStream::start() {
  std::optional<std::string> failure = connectAndAwaitStreaming();
  if (!failure) startDraining();
  return failure;
}

std::optional<std::string> CaptureStream::connectAndAwaitStreaming() {
  if (!connection_->connected()) {
    return connection_->failure().value_or("Not connected to PipeWire.");
  }
  LoopLock lock(connection_->loop());
  if (connection_->failure()) return *connection_->failure();
  if (delivery_->wakeFd < 0) return "Could not create the event that wakes the audio reader.";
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

void CaptureStream::startDraining() {
  // Our one delivery thread: it blocks in the listener for as long as the reader does, so only
  // the ring holds audio meanwhile.
  drain_ = std::thread([delivery = delivery_, listener = listener_, rate = requestedRate_] {
    const audio::StreamFormat format{static_cast<double>(rate), audio::formatIdLinearPcm,
                                     audio::formatFlagIsFloat, 1, 32};
    const std::size_t maxFrames = kRingRate / 10;
    std::vector<float> block(maxFrames);
    std::vector<float> resampled;
    std::optional<audio::StreamResampler> resampler;
    while (!delivery->stopping.load()) {
      delivery->awaitWake();
      for (;;) {
        if (delivery->stopping.load()) return;
        // A change of rate applies from its frame on: frames up to it first.
        // What was written is read before the rate changes: a change is queued before the frames
        // it applies to, so none of these frames can belong to a change not yet seen.
        const std::uint64_t written = delivery->ring.writtenFrames();
        const std::uint64_t read = delivery->ring.readFrames();
        std::size_t most = static_cast<std::size_t>(
            std::min<std::uint64_t>(maxFrames, written > read ? written - read : 0));
        if (const std::optional<RateChange> change = delivery->rateChanges.front()) {
          if (change->fromFrame <= read) {
            if (!resampler || resampler->inputRate() != change->rate) {
              resampler.emplace(change->rate, rate);
            }
            delivery->rateChanges.pop();
            continue;
          }
          most = static_cast<std::size_t>(std::min<std::uint64_t>(most, change->fromFrame - read));
        }
        if (most == 0) break;
        const SampleRing::Copy copy = delivery->ring.copyOldest(block.data(), most);
        if (copy.frames == 0) break;
        // The producer dropped frames meanwhile: look again from where the ring now starts.
        if (copy.first != read || !delivery->ring.claim(copy)) continue;
        if (!resampler) continue;
        resampled.resize(resampler->mostOutputFor(copy.frames));
        const std::size_t made =
            resampler->process(std::span<const float>(block.data(), copy.frames), resampled);
        if (made == 0) continue;
        const audio::BufferView view{static_cast<std::uint32_t>(made * sizeof(float)),
                                     resampled.data()};
        listener->audioBlock(
            AudioBlock{format, static_cast<std::int64_t>(made), audio::BufferListView(&view, 1)});
      }
    }
  });
}

void CaptureStream::stopped(const std::string& description) {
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

void CaptureStream::cycle(const float* mono, std::uint32_t frames, std::uint64_t cycleStartNs,
                          std::uint32_t rate) noexcept {
  if (rate == 0) return;
  if (rate != graphRate_) {
    // The drain resamples from this frame on at the new rate; the count of what was handed on is
    // kept, in frames of the new rate.
    pendingRateChange_ = RateChange{delivery_->ring.writtenFrames(), rate};
    if (pacer_) {
      pacer_->changeRate(rate);
    } else {
      pacer_.emplace(rate);
    }
    wakeBatch_.emplace(rate * kDrainBatch.count() / 1000);
    graphRate_ = rate;
  }
  // Queued before the frames it applies to; a full queue (a drain held up by its reader) is tried
  // again next cycle, with the frame it was due at.
  if (pendingRateChange_ && delivery_->rateChanges.push(*pendingRateChange_)) {
    pendingRateChange_.reset();
  }
  if (cycleStartNs == 0) {
    // No time for the cycle: handed on as it comes.
    delivery_->ring.push(mono, frames);
    if (wakeBatch_->add(frames)) delivery_->wake();
    return;
  }
  const WallClockPacer::Adjustment adjustment =
      pacer_->cycle(cycleStartNs, frames, silent(mono, frames));
  static constexpr std::size_t kZeroFrames = 1024;
  static const float zeros[kZeroFrames] = {};
  for (std::uint64_t left = adjustment.silenceFrames; left > 0;) {
    const std::size_t now = std::min<std::uint64_t>(left, kZeroFrames);
    delivery_->ring.push(zeros, now);
    left -= now;
  }
  // A frame repeated is one step nobody hears; silence there would be a click.
  for (std::uint64_t i = 0; i < adjustment.repeatFrames && frames > 0; ++i) {
    delivery_->ring.push(mono, 1);
  }
  const auto dropped = static_cast<std::size_t>(adjustment.dropFrames);
  delivery_->ring.push(mono + dropped, frames - dropped);
  if (wakeBatch_->add(adjustment.silenceFrames + adjustment.repeatFrames + frames - dropped)) {
    delivery_->wake();
  }
}

}  // namespace sac::pw
