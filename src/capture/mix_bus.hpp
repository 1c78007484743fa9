// Sums the output of several timelines that share one clock into one output. Each timeline writes
// its stream's samples in order to an input of its own, and output sample N of every input is the
// same time; the bus writes the sum as far as every input that has started (is on the clock, or
// has written) has reached, so a stream that is late holds the output back rather than losing its
// part. An input that has not started holds nothing back; once started, only what lies beyond
// what the bus has already written counts (a stream starts at the clock's place, which is never
// behind that by more than the others' hold-back).
//
// With one input started, what it writes passes straight through.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "capture/pending_runs.hpp"
#include "capture/timeline.hpp"

namespace sac {

class MixBus {
 public:
  // `output` outlives the bus.
  MixBus(std::size_t inputs, TimelineOutput& output);
  MixBus(const MixBus&) = delete;
  MixBus& operator=(const MixBus&) = delete;

  std::size_t inputCount() const { return inputs_.size(); }
  // What timeline `index` writes to; it starts at output sample 0.
  TimelineOutput& input(std::size_t index) { return *inputs_.at(index); }

  // Writes everything the inputs wrote, the shorter ones made up with silence (an orderly end).
  void flush();

  // Output samples written so far.
  std::int64_t written() const { return written_; }

 private:
  class Input final : public TimelineOutput {
   public:
    explicit Input(MixBus& bus) : bus_(bus) {}
    void write(std::span<const float> samples) override;
    void writeSilence(std::size_t samples) override;
    void onClock() override { started = true; }

    bool started = false;
    // Where the stream's output has reached, and what of it the bus has not written yet (from
    // the bus's `written_` to `end`).
    std::int64_t end = 0;
    PendingRuns pending;

   private:
    MixBus& bus_;
  };

  // Whether `input` is the only one started and has nothing pending: its output can pass on.
  bool passesThrough(const Input& input) const;
  void mix();

  TimelineOutput& output_;
  std::vector<std::unique_ptr<Input>> inputs_;
  std::int64_t written_ = 0;
  std::vector<float> sum_;
};

}  // namespace sac
