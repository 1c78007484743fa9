// The capture: our mixing node (players are linked to its inputs by the Linker) feeds a mono float
// input stream that PipeWire resamples to the rate asked for; neither is linked by the session
// manager. The stream's real-time process callback keeps the frame count in step with the clock
// and copies into a ring, and wakes the reader; a drain thread of our own hands the ring's frames
// to the listener as audio blocks, one at a time, in order, so a stalled reader costs only the
// oldest audio, never a stalled graph.
#pragma once

#include <pipewire/pipewire.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "capture/capture_backend.hpp"
#include "pipewire/drain_wake.hpp"
#include "pipewire/exclusion.hpp"

namespace sac::pw {

class Connection;
class Linker;
class Mixer;
class WallClockPacer;
struct Delivery;

// The latency we ask of the graph. The graph runs at the smallest quantum any node asks for, so
// a small request makes every application's audio wake more often: at 20 ms the whole graph ran
// 512-frame quanta and cost two to three times the CPU of 100 ms (2048 frames), and so did we.
// A capture must cost next to nothing and must not make other audio dearer; 100 ms of delay on
// what the parent reads is the price.
inline constexpr std::chrono::milliseconds kNodeLatency{100};
// How long the ring holds audio for a reader that stopped reading.
inline constexpr std::chrono::seconds kRingDuration{2};
// The drain is woken once this much audio has gathered (or every graph cycle, when cycles are
// longer): at most about 25 wakes a second however short the graph's cycles are, for at most this
// much more delay.
inline constexpr std::chrono::milliseconds kDrainBatch{40};
// How long the stream may take to start streaming.
inline constexpr std::chrono::seconds kStartBound{5};
// The mixer down-mixes every player: the stream carries one channel.
inline constexpr std::uint32_t kCaptureChannels = 1;

class CaptureStream final : public std::enable_shared_from_this<CaptureStream> {
 public:
  // Captures every player that `exclusion` does not leave out, asking the graph for
  // `sampleRate` (any rate the graph gives is fine: blocks carry it).
  CaptureStream(std::shared_ptr<Connection> connection, Exclusion exclusion,
                std::int64_t sampleRate, std::shared_ptr<CaptureListener> listener);
  ~CaptureStream();
  CaptureStream(const CaptureStream&) = delete;
  CaptureStream& operator=(const CaptureStream&) = delete;

  // Connects and waits (bounded) until the stream streams; then the drain thread starts. The
  // failure's description, or none once the capture runs.
  std::optional<std::string> start();

 private:
  static void onStateChanged(void* data, pw_stream_state old, pw_stream_state state,
                             const char* error);
  static void onParamChanged(void* data, uint32_t id, const spa_pod* param);
  static void onProcess(void* data);
  // Real-time: hands one cycle's frames to the ring, in step with the clock.
  void deliver(const float* frames, std::size_t count) noexcept;

  std::optional<std::string> connectAndAwaitStreaming();
  void stopped(const std::string& description);
  void startDraining();

  const std::shared_ptr<Connection> connection_;
  const std::shared_ptr<CaptureListener> listener_;
  const std::uint32_t requestedRate_;
  std::shared_ptr<Delivery> delivery_;
  std::unique_ptr<Mixer> mixer_;
  std::unique_ptr<Linker> linker_;
  // Used by the real-time side alone.
  std::unique_ptr<WallClockPacer> pacer_;
  DrainWakeBatch wakeBatch_;
  pw_stream* stream_ = nullptr;
  spa_hook streamListener_{};

  std::thread drain_;

  // Under the loop lock.
  std::uint32_t negotiatedRate_ = 0;
  bool streaming_ = false;
  bool started_ = false;
  bool stopReported_ = false;
  std::optional<std::string> startFailure_;
};

}  // namespace sac::pw
