// The capture on PipeWire: our one node (the Mixer; players are linked to its inputs by the
// Linker, nothing is linked by the session manager) and its start. Each cycle's mono mix goes to
// the core's listener straight from the real-time data thread, with the graph's rate and the
// cycle's time; the core queues it without waiting and places, resamples and writes it on a
// thread of its own.
#pragma once

#include <pipewire/pipewire.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "capture/capture_backend.hpp"
#include "pipewire/exclusion.hpp"
#include "pipewire/mixer.hpp"

namespace sac::pw {

class Connection;
class Linker;

// The latency we ask of the graph. The graph runs at the smallest quantum any node asks for, so
// a small request makes every application's audio wake more often: at 20 ms the whole graph ran
// 512-frame quanta and cost two to three times the CPU of 100 ms (2048 frames), and so did we.
// A capture must cost next to nothing and must not make other audio dearer; 100 ms of delay on
// what the parent reads is the price.
inline constexpr std::chrono::milliseconds kNodeLatency{100};
// How long the capture node may take to start running.
inline constexpr std::chrono::seconds kStartBound{5};

class MixingNodeCapture final : public std::enable_shared_from_this<MixingNodeCapture>,
                                private Mixer::Output {
 public:
  // Captures every player that `exclusion` does not leave out, asking the graph for
  // `sampleRate` (any rate the graph gives is fine: blocks carry it).
  MixingNodeCapture(std::shared_ptr<Connection> connection, Exclusion exclusion,
                    std::int64_t sampleRate, std::shared_ptr<CaptureListener> listener);
  ~MixingNodeCapture();
  MixingNodeCapture(const MixingNodeCapture&) = delete;
  MixingNodeCapture& operator=(const MixingNodeCapture&) = delete;

  // Connects and waits (bounded) until the node runs. The failure's description, or none once
  // the capture runs.
  std::optional<std::string> start();

 private:
  // Real-time: hands one cycle's mix to the listener.
  void cycle(const float* mono, std::uint32_t frames, std::uint64_t cycleStartNs,
             std::uint32_t rate) noexcept override;

  void stopped(const std::string& description);

  const std::shared_ptr<Connection> connection_;
  const std::shared_ptr<CaptureListener> listener_;
  std::unique_ptr<Mixer> mixer_;
  std::unique_ptr<Linker> linker_;

  // Under the loop lock.
  bool streaming_ = false;
  bool started_ = false;
  bool stopReported_ = false;
  std::optional<std::string> startFailure_;
};

}  // namespace sac::pw
