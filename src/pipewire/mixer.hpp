// A capture node: the node the players of one output are linked to, with one input per captured
// channel of a player. Each cycle the real-time process callback adds the inputs, each at its own
// weight, into one mono block at the graph's rate and hands it to its Output. One node per output,
// so the graph wakes it once per cycle of that output's driver and no converter runs in it.
//
// PipeWire sums whatever is linked to one input, so mixing with per-channel levels needs an input
// per channel. Inputs are made as needed and never removed: an input nobody uses any more is
// unlinked, weighs nothing and waits for the next player. That way the real-time side never sees a
// port go away under it.
#pragma once

#include <pipewire/filter.h>
#include <pipewire/pipewire.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sac::pw {

class Mixer {
 public:
  // Enough for 64 eight-channel players at once.
  static constexpr std::uint32_t kMostInputs = 512;
  // The longest cycle PipeWire runs (its quantum limit); a longer one is mixed up to this.
  static constexpr std::uint32_t kMostFrames = 8192;
  static constexpr const char* kInputPrefix = "input_";

  // Where each cycle's mix goes. Thread: the real-time data thread; must not block, lock or
  // allocate.
  class Output {
   public:
    virtual ~Output() = default;
    // `frames` mono samples at `rate` Hz, of the cycle that started at `cycleStartNs`
    // (CLOCK_MONOTONIC, the driver's estimate).
    virtual void cycle(const float* mono, std::uint32_t frames, std::uint64_t cycleStartNs,
                       std::uint32_t rate) noexcept = 0;
  };

  // Told on the loop thread when the node gets its id in the graph, when it first runs, and when
  // it stops working (fails, or is disconnected).
  struct Events {
    std::function<void()> placed;
    std::function<void()> streaming;
    std::function<void(const std::string&)> failed;
  };

  // Under the loop lock, as for every call here. `output` outlives the node.
  Mixer(pw_core* core, std::uint32_t latencyFrames, std::uint32_t latencyRate, Events events,
        Output& output);
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // Makes the node and its first inputs known to the graph. The failure's description, or none.
  std::optional<std::string> connect();

  // The node's id in the graph once it has one.
  std::optional<std::uint32_t> nodeId() const;
  // PipeWire's name for the node's state, for messages.
  const char* stateName() const;

  // Inputs are named by their index; `inputCount` of them exist so far.
  static std::string inputName(std::uint32_t index);
  std::uint32_t inputCount() const { return inputCount_.load(std::memory_order_relaxed); }
  // Adds up to `count` inputs (never beyond kMostInputs); returns how many it added.
  std::uint32_t addInputs(std::uint32_t count);
  // How much of input `index` goes into the mix from the next cycle on.
  void setWeight(std::uint32_t index, float weight);

 private:
  struct Input {
    std::atomic<void*> port{nullptr};
    std::atomic<float> weight{0.0f};
  };

  static void onStateChanged(void* data, pw_filter_state old, pw_filter_state state,
                             const char* error);
  static void onProcess(void* data, spa_io_position* position);

  pw_filter* filter_ = nullptr;
  spa_hook listener_{};
  const Events events_;
  Output& output_;
  // The real-time side's mix, kMostFrames long.
  const std::unique_ptr<float[]> mix_;
  // Read by the real-time side: the first inputCount_ entries have their port set.
  const std::unique_ptr<Input[]> inputs_;
  std::atomic<std::uint32_t> inputCount_{0};
};

}  // namespace sac::pw
