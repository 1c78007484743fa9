#include "pipewire/capture_stream.hpp"

#include <poll.h>
#include <spa/param/audio/format-utils.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "audio/stream_format.hpp"
#include "pipewire/capture_rules.hpp"
#include "pipewire/connection.hpp"
#include "pipewire/graph.hpp"
#include "pipewire/linker.hpp"
#include "pipewire/loop_lock.hpp"
#include "pipewire/mixer.hpp"
#include "pipewire/sample_ring.hpp"
#include "pipewire/wall_clock_pacer.hpp"

namespace sac::pw {

// What the real-time side shares with the drain task. The drain holds it too, so it outlives
// the stream for as long as the drain still runs.
struct Delivery {
  Delivery(std::size_t ringFrames, std::uint32_t channels)
      : ring(ringFrames, channels), wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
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

  SampleRing ring;
  const int wakeFd;
  std::atomic<bool> stopping{false};
};

namespace {

std::uint32_t usableRate(std::int64_t requested) {
  // A rate PipeWire cannot be asked for falls back to the usual graph rate; the conversion
  // resamples whatever rate arrives.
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

pw_properties* streamProperties(std::uint32_t rate) {
  pw_properties* props = pw_properties_new(
      PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_NODE_NAME,
      "system-audio-capture",
      // Left to itself the session manager links the default source (the sink's monitor),
      // which would bring excluded audio back in; the Linker chooses every link instead.
      PW_KEY_NODE_AUTOCONNECT, "false",
      // Keep running while nothing is linked or playing, so silence still arrives and the byte
      // count on standard output keeps pace with wall-clock time.
      PW_KEY_NODE_ALWAYS_PROCESS, "true", nullptr);
  pw_properties_setf(props, PW_KEY_NODE_LATENCY, "%u/%u", latencyFrames(rate), rate);
  return props;
}

}  // namespace

CaptureStream::CaptureStream(std::shared_ptr<Connection> connection, Exclusion exclusion,
                             std::int64_t sampleRate, std::shared_ptr<CaptureListener> listener)
    : connection_(std::move(connection)),
      listener_(std::move(listener)),
      requestedRate_(usableRate(sampleRate)),
      delivery_(
          std::make_shared<Delivery>(requestedRate_ * kRingDuration.count(), kCaptureChannels)),
      pacer_(std::make_unique<WallClockPacer>(requestedRate_)),
      wakeBatch_(requestedRate_ * kDrainBatch.count() / 1000) {
  if (!connection_->connected()) return;
  LoopLock lock(connection_->loop());
  auto failed = [this](const std::string& description) { stopped(description); };
  auto placed = [this] {
    if (linker_) linker_->graphChanged();
  };
  mixer_ = std::make_unique<Mixer>(connection_->core(), latencyFrames(requestedRate_),
                                   requestedRate_, Mixer::Events{placed, failed});
  linker_ = std::make_unique<Linker>(connection_->core(), connection_->graph(), *mixer_,
                                     std::move(exclusion));
  connection_->setFailureListener(failed);
  stream_ =
      pw_stream_new(connection_->core(), "system-audio-capture", streamProperties(requestedRate_));
  if (stream_ == nullptr) return;
  static const pw_stream_events streamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = &CaptureStream::onStateChanged;
    events.param_changed = &CaptureStream::onParamChanged;
    events.process = &CaptureStream::onProcess;
    return events;
  }();
  pw_stream_add_listener(stream_, &streamListener_, &streamEvents, this);
}

CaptureStream::~CaptureStream() {
  if (connection_->connected()) {
    LoopLock lock(connection_->loop());
    connection_->setFailureListener(nullptr);
    linker_.reset();
    if (stream_ != nullptr) {
      spa_hook_remove(&streamListener_);
      pw_stream_destroy(stream_);
    }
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
  if (stream_ == nullptr) return "Could not create the PipeWire capture stream.";
  if (delivery_->wakeFd < 0) return "Could not create the event that wakes the audio reader.";
  if (std::optional<std::string> failure = mixer_->connect()) return failure;

  spa_audio_info_raw format{};
  format.format = SPA_AUDIO_FORMAT_F32;
  format.rate = requestedRate_;
  format.channels = kCaptureChannels;
  format.position[0] = SPA_AUDIO_CHANNEL_MONO;
  std::uint8_t podSpace[1024];
  spa_pod_builder builder{};
  spa_pod_builder_init(&builder, podSpace, sizeof podSpace);
  const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};

  // No AUTOCONNECT: see streamProperties. RT_PROCESS: the copy into the ring is real-time safe.
  const auto flags =
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
  const int connected = pw_stream_connect(stream_, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1);
  if (connected < 0) {
    return std::string("Could not connect the capture stream: ") + std::strerror(-connected);
  }

  timespec deadline{};
  pw_thread_loop_get_time(
      connection_->loop(), &deadline,
      std::chrono::duration_cast<std::chrono::nanoseconds>(kStartBound).count());
  while (!streaming_ && !startFailure_) {
    if (pw_thread_loop_timed_wait_full(connection_->loop(), &deadline) == -ETIMEDOUT) break;
  }
  if (startFailure_) return *startFailure_;
  if (!streaming_) {
    return "The capture stream did not start within " + std::to_string(kStartBound.count()) +
           " seconds (it stayed " +
           pw_stream_state_as_string(pw_stream_get_state(stream_, nullptr)) + ").";
  }
  started_ = true;
  return std::nullopt;
}

void CaptureStream::startDraining() {
  std::uint32_t rate = 0;
  {
    LoopLock lock(connection_->loop());
    rate = negotiatedRate_ != 0 ? negotiatedRate_ : requestedRate_;
  }
  // Our one delivery thread: it blocks in the listener for as long as the reader does, so only
  // the ring holds audio meanwhile.
  drain_ = std::thread([delivery = delivery_, listener = listener_, rate] {
    const audio::StreamFormat format{static_cast<double>(rate), audio::formatIdLinearPcm,
                                     audio::formatFlagIsFloat, kCaptureChannels, 32};
    const std::size_t maxFrames = std::max<std::size_t>(rate / 10, 1);
    std::vector<float> block(maxFrames * kCaptureChannels);
    while (!delivery->stopping.load()) {
      delivery->awaitWake();
      for (;;) {
        if (delivery->stopping.load()) return;
        const std::size_t frames = delivery->ring.pop(block.data(), maxFrames);
        if (frames == 0) break;
        const audio::BufferView interleaved{
            static_cast<std::uint32_t>(frames * kCaptureChannels * sizeof(float)), block.data()};
        listener->audioBlock(AudioBlock{format, static_cast<std::int64_t>(frames),
                                        audio::BufferListView(&interleaved, 1)});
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

void CaptureStream::onStateChanged(void* data, pw_stream_state, pw_stream_state state,
                                   const char* error) {
  auto* self = static_cast<CaptureStream*>(data);
  switch (state) {
    case PW_STREAM_STATE_ERROR:
      self->stopped(std::string("The capture stream failed: ") +
                    (error != nullptr ? error : "unknown error"));
      break;
    case PW_STREAM_STATE_UNCONNECTED:
      self->stopped("The capture stream was disconnected from PipeWire.");
      break;
    case PW_STREAM_STATE_PAUSED:
    case PW_STREAM_STATE_STREAMING:
      if (self->linker_) self->linker_->setCaptureNode(pw_stream_get_node_id(self->stream_));
      if (state == PW_STREAM_STATE_STREAMING) {
        self->streaming_ = true;
        pw_thread_loop_signal(self->connection_->loop(), false);
      }
      break;
    case PW_STREAM_STATE_CONNECTING:
      break;
  }
}

void CaptureStream::onParamChanged(void* data, uint32_t id, const spa_pod* param) {
  auto* self = static_cast<CaptureStream*>(data);
  if (id != SPA_PARAM_Format || param == nullptr) return;
  spa_audio_info_raw format{};
  if (spa_format_audio_raw_parse(param, &format) < 0) return;
  self->negotiatedRate_ = format.rate;
}

void CaptureStream::onProcess(void* data) {
  // The real-time data thread: no locks, no allocation, no blocking.
  auto* self = static_cast<CaptureStream*>(data);
  pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream_);
  if (buffer == nullptr) return;
  const spa_buffer* spaBuffer = buffer->buffer;
  if (spaBuffer->n_datas > 0 && spaBuffer->datas[0].data != nullptr &&
      spaBuffer->datas[0].chunk != nullptr) {
    const spa_data& plane = spaBuffer->datas[0];
    const std::uint32_t offset = std::min(plane.chunk->offset, plane.maxsize);
    const std::uint32_t size = std::min(plane.chunk->size, plane.maxsize - offset);
    const auto* frames =
        reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(plane.data) + offset);
    self->deliver(frames, size / (kCaptureChannels * sizeof(float)));
  }
  pw_stream_queue_buffer(self->stream_, buffer);
}

void CaptureStream::deliver(const float* frames, std::size_t count) noexcept {
  // The time the cycle started, on the clock of whichever driver runs the graph now.
  pw_time time{};
  if (pw_stream_get_time_n(stream_, &time, sizeof time) < 0 || time.now <= 0) {
    delivery_->ring.push(frames, count);
    if (wakeBatch_.add(count)) delivery_->wake();
    return;
  }
  const WallClockPacer::Adjustment adjustment =
      pacer_->cycle(static_cast<std::uint64_t>(time.now), count, silent(frames, count));
  static constexpr std::size_t kZeroFrames = 1024;
  static const float zeros[kZeroFrames * kCaptureChannels] = {};
  for (std::uint64_t left = adjustment.silenceFrames; left > 0;) {
    const std::size_t now = std::min<std::uint64_t>(left, kZeroFrames);
    delivery_->ring.push(zeros, now);
    left -= now;
  }
  // A frame repeated is one step nobody hears; silence there would be a click.
  for (std::uint64_t i = 0; i < adjustment.repeatFrames && count > 0; ++i) {
    delivery_->ring.push(frames, 1);
  }
  const auto dropped = static_cast<std::size_t>(adjustment.dropFrames);
  delivery_->ring.push(frames + dropped * kCaptureChannels, count - dropped);
  if (wakeBatch_.add(adjustment.silenceFrames + adjustment.repeatFrames + count - dropped)) {
    delivery_->wake();
  }
}

}  // namespace sac::pw
