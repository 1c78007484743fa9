// The capture: our one node (the Mixer; players are linked to its inputs by the Linker, nothing is
// linked by the session manager) hands each cycle's mono mix, at the graph's rate, to the real-time
// side here, which keeps the frame count in step with the clock, copies into a ring and wakes the
// reader now and then. A drain thread of our own resamples the ring's frames to the rate asked
// for and hands them to the listener as audio blocks, one at a time, in order, so a stalled
// reader costs only the oldest audio, never a stalled graph.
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
#include "pipewire/mixer.hpp"
#include "pipewire/wall_clock_pacer.hpp"

namespace sac::pw {

class Connection;
class Linker;
struct Delivery;

// The latency we ask of the graph. The graph runs at the smallest quantum any node asks for, so
// a small request makes every application's audio wake more often: at 20 ms the whole graph ran
// 512-frame quanta and cost two to three times the CPU of 100 ms (2048 frames), and so did we.
// A capture must cost next to nothing and must not make other audio dearer; 100 ms of delay on
// what the parent reads is the price.
inline constexpr std::chrono::milliseconds kNodeLatency{100};
// How long the ring holds audio for a reader that stopped reading (at 48000 Hz; half as long at
// 96000 Hz).
inline constexpr std::chrono::seconds kRingDuration{2};
inline constexpr std::uint32_t kRingRate = 48000;
// The drain is woken once this much audio has gathered (or every graph cycle, when cycles are
// longer): at most about 25 wakes a second however short the graph's cycles are, for at most this
// much more delay.
inline constexpr std::chrono::milliseconds kDrainBatch{40};
// How long the capture node may take to start running.
inline constexpr std::chrono::seconds kStartBound{5};

// Where the graph's rate changed: frames from `fromFrame` on (the ring's numbering) come at `rate`.
struct RateChange {
  std::uint64_t fromFrame = 0;
  std::uint32_t rate = 0;
};

class CaptureStream final : public std::enable_shared_from_this<CaptureStream>,
                            private Mixer::Output {
 public:
  // Captures every player that `exclusion` does not leave out, asking the graph for
  // `sampleRate` (any rate the graph gives is fine: blocks carry it).
  CaptureStream(std::shared_ptr<Connection> connection, Exclusion exclusion,
                std::int64_t sampleRate, std::shared_ptr<CaptureListener> listener);
  ~CaptureStream();
  CaptureStream(const CaptureStream&) = delete;
  CaptureStream& operator=(const CaptureStream&) = delete;

  // Connects and waits (bounded) until the node runs; then the drain thread starts. The
  // failure's description, or none once the capture runs.
  std::optional<std::string> start();

 private:
  // Real-time: hands one cycle's mix to the ring, in step with the clock.
  void cycle(const float* mono, std::uint32_t frames, std::uint64_t cycleStartNs,
             std::uint32_t rate) noexcept override;

  std::optional<std::string> connectAndAwaitStreaming();
  void stopped(const std::string& description);
  void startDraining();

  const std::shared_ptr<Connection> connection_;
  const std::shared_ptr<CaptureListener> listener_;
  const std::uint32_t requestedRate_;
  std::shared_ptr<Delivery> delivery_;
  std::unique_ptr<Mixer> mixer_;
  std::unique_ptr<Linker> linker_;
  // Used by the real-time side alone: the graph's rate so far, and what goes with it.
  std::uint32_t graphRate_ = 0;
  std::optional<WallClockPacer> pacer_;
  std::optional<DrainWakeBatch> wakeBatch_;
  std::optional<RateChange> pendingRateChange_;

  std::thread drain_;

  // Under the loop lock.
  bool streaming_ = false;
  bool started_ = false;
  bool stopReported_ = false;
  std::optional<std::string> startFailure_;
};

}  // namespace sac::pw
