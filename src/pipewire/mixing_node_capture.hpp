// The capture on PipeWire: our capture nodes (Mixers; players are linked to their inputs by the
// Linker, nothing is linked by the session manager) and their start. Mixer 0 is made at the start
// and hands its cycles to the core's stream 0; each output that players play into at the same
// time as another's gets a mixer of its own, with a stream of its own, so that each output keeps
// its own driver. Each cycle's mono mix goes to the core's listener straight from the mixer's
// real-time data thread, with the graph's rate and the cycle's time on that mixer's driver; the
// core queues it without waiting and places, mixes, resamples and writes it on a thread of its
// own.
#pragma once

#include <pipewire/pipewire.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_backend.hpp"
#include "pipewire/exclusion.hpp"
#include "pipewire/linker.hpp"
#include "pipewire/mixer.hpp"

namespace sac::pw {

class Connection;

// The latency we ask of the graph. The graph runs at the smallest quantum any node asks for, so
// a small request makes every application's audio wake more often: at 20 ms the whole graph ran
// 512-frame quanta and cost two to three times the CPU of 100 ms (2048 frames), and so did we.
// A capture must cost next to nothing and must not make other audio dearer; 100 ms of delay on
// what the parent reads is the price.
inline constexpr std::chrono::milliseconds kNodeLatency{100};
// How long the capture node may take to start running.
inline constexpr std::chrono::seconds kStartBound{5};

class MixingNodeCapture final : public std::enable_shared_from_this<MixingNodeCapture>,
                                private Linker::Mixers {
 public:
  // Captures every player that `exclusion` does not leave out, asking the graph for
  // `sampleRate` (any rate the graph gives is fine: blocks carry it).
  MixingNodeCapture(std::shared_ptr<Connection> connection, Exclusion exclusion,
                    std::int64_t sampleRate, std::shared_ptr<CaptureListener> listener);
  ~MixingNodeCapture();
  MixingNodeCapture(const MixingNodeCapture&) = delete;
  MixingNodeCapture& operator=(const MixingNodeCapture&) = delete;

  // Connects mixer 0 and waits (bounded) until it runs. The failure's description, or none once
  // the capture runs.
  std::optional<std::string> start();

 private:
  class MixerStream;

  // Linker::Mixers, on the loop thread or under the loop lock.
  std::uint32_t count() const override;
  Mixer& mixer(std::uint32_t index) override;
  std::optional<std::uint32_t> addMixer() override;

  void stopped(const std::string& description);

  const std::shared_ptr<Connection> connection_;
  const std::shared_ptr<CaptureListener> listener_;
  std::uint32_t latencyFrames_ = 0;
  std::uint32_t latencyRate_ = 0;
  // Never shrinks before the end: a mixer's real-time side runs until its node is destroyed.
  std::vector<std::unique_ptr<MixerStream>> mixers_;
  std::unique_ptr<Linker> linker_;

  // Under the loop lock.
  bool streaming_ = false;
  bool started_ = false;
  bool stopReported_ = false;
  bool noMoreStreams_ = false;
  std::optional<std::string> startFailure_;
};

}  // namespace sac::pw
