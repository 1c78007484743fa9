// Where each captured block goes in the output: the core's one rule for every system, with no
// threads and no clock of its own (the writer tells it what time it is), so it can be checked
// block by block.
//
// Blocks with a capture time are placed on the clock: the output's sample count says when each
// sample was captured (the byte offset is a timestamp).
//  - The clock is never kept by cutting or repeating sound. Where the count is off, digital
//    silence is added or taken out (a sample below half a step of 16-bit output, in a run of at
//    least `minSilentRun`), and nowhere else.
//  - To make room for that, the last `holdBack` of output is kept unwritten. A new driver whose
//    first block starts before the end of what is queued (a backward jump) finds the silence just
//    before it still there to take out; sound that would overlap sound is written late, never
//    cut, and the lead is taken back in the next silence.
//  - A small forward gap within sound (drift, jitter) is added in the next silence, not as zeros
//    inside a tone. A real gap (at least `realGap` of missing time, audio the queue lost, or a
//    discontinuity the system reports) is silence in its place.
//  - While no block arrives at all (an idle system that sends nothing), `fillTo` writes silence
//    up to `fillBehind` before now, so the count keeps pace with the clock.
// Blocks without a capture time follow the one before directly (what arrives is what is
// written): nothing is added, taken out or held back.
//
// Each run of blocks at one rate other than the output's is resampled once, as one stream.
//
// Several timelines may share one clock (a system whose outputs run on clocks of their own, each
// delivered apart): each places its own stream by the same rule, and the first to start sets
// where the clock is for all of them. One that starts later begins its output at the clock's
// place for its first block (silence before it), so the same output sample means the same time
// in every stream and the streams can be summed sample by sample.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/stream_resampler.hpp"

namespace sac {

// Where the placed output goes, in order.
class TimelineOutput {
 public:
  virtual ~TimelineOutput() = default;
  virtual void write(std::span<const float> samples) = 0;
  virtual void writeSilence(std::size_t samples) = 0;
  // The stream is on the clock from here on: each sample it writes from now has its time (a mix
  // of streams waits for it).
  virtual void onClock() {}
};

// Where the clock is: the output sample count at a time on the host's monotonic clock. Shared by
// the timelines of one output; none until the first block with a time (or a start) sets it.
struct TimelineClock {
  std::optional<std::int64_t> originNs;
  std::int64_t originSamples = 0;
};

struct TimelineRules {
  // The output held back for corrections. One quantum of PipeWire's largest usual cycle (2048
  // frames at 48 kHz, 43 ms) is how far a new driver's first cycle was measured to land before
  // or after the old one's last: 50 ms lets the silence before such a jump be taken out before it
  // is written. It adds 50 ms to the delay from a sound to its bytes, which stays below that of
  // a recorder on the output device's monitor.
  std::chrono::nanoseconds holdBack{std::chrono::milliseconds(50)};
  // Closer than this to the clock counts as on it: the cycle times' jitter is well below it.
  std::chrono::nanoseconds tolerance{std::chrono::milliseconds(2)};
  // A jump forward in time of at least this much is audio missing (the graph skipped a cycle or
  // stood still to change its rate), filled with silence in its place; a smaller one is jitter or
  // drift, taken up in the next silence. Below the 20 ms the byte count may be off, so a
  // continuous sound across a pause of the system never leaves the count further off than that.
  std::chrono::nanoseconds realGap{std::chrono::milliseconds(20)};
  // The shortest run of digital silence that is edited: a tone crossing zero has a sample or two
  // below half a step, never 5 ms of them.
  std::chrono::nanoseconds minSilentRun{std::chrono::milliseconds(5)};
  // Silence is written for a system that sends nothing only this far behind now, so a block that
  // is merely late (delivery, the writer's wake) is seldom overtaken by it.
  std::chrono::nanoseconds fillBehind{std::chrono::milliseconds(100)};
};

class Timeline {
 public:
  struct Block {
    std::span<const float> samples;  // mono
    std::uint32_t rate = 0;
    std::optional<std::int64_t> captureTimeNs;
    bool discontinuity = false;
    bool lostBefore = false;  // the queue dropped blocks just before this one
  };

  // A timeline with a clock of its own.
  Timeline(std::uint32_t outputRate, TimelineOutput& output, TimelineRules rules = {});
  // A timeline on `clock`, which outlives it and is shared with other timelines of the output.
  Timeline(std::uint32_t outputRate, TimelineOutput& output, TimelineClock& clock,
           TimelineRules rules = {});
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  // Places one block; writes whatever is no longer held back.
  void add(const Block& block);
  // No block for a while: silence up to `fillBehind` before `nowNs` (the host's monotonic clock),
  // for blocks with a capture time; nothing otherwise.
  void fillTo(std::int64_t nowNs);
  // The stream captures from `timeNs` on, though no block may come for a while (a system that
  // delivers nothing while nothing plays): `fillTo` counts silence from then. Nothing when the
  // stream already placed a timed block.
  void startAt(std::int64_t timeNs);
  // The end: writes what is held back, and what the resampler still holds.
  void flush();

  // Output samples placed so far, written or held.
  std::int64_t placedSamples() const { return end_; }
  // Where the clock says the output should end by `nowNs`, in output samples (none before the
  // first block with a time).
  std::optional<std::int64_t> dueAt(std::int64_t nowNs) const;

 private:
  // Puts this stream on the clock at `timeNs`, setting the clock if nobody has.
  void join(std::int64_t timeNs);
  void placeTimed(const Block& block, std::span<const float> resampled);
  std::span<const float> resample(const Block& block);
  // Ends the run the resampler is working through: what its filter still holds is appended.
  void finishResampler();
  // Audio is missing before `block` (captured at `timeNs`): time passed without any, or the
  // system or the queue says some was lost.
  bool gapBefore(const Block& block, std::int64_t timeNs) const;
  void append(std::span<const float> samples);
  void appendSilence(std::int64_t samples);
  // Adds (positive) or takes out (negative) up to `lag` samples of silence in the held output;
  // returns what is left to do.
  std::int64_t correctInSilence(std::int64_t lag);
  std::int64_t removeTrailingSilence(std::int64_t most);
  void writeBeyondHoldBack();
  void writeHeld(std::size_t count);
  std::int64_t samplesIn(std::int64_t ns) const;

  const std::uint32_t outputRate_;
  TimelineOutput& output_;
  const std::int64_t holdBack_;
  const std::int64_t tolerance_;
  const std::int64_t realGapNs_;
  const std::int64_t minSilentRun_;
  const std::int64_t fillBehindNs_;

  std::optional<audio::StreamResampler> resampler_;
  std::vector<float> resampled_;
  std::vector<float> tailZeros_;
  // Output not yet written, the newest last.
  std::vector<float> held_;
  std::int64_t end_ = 0;
  TimelineClock ownClock_;
  TimelineClock& clock_;
  // Whether this stream is on the clock (it placed a timed block or was started), and where the
  // last block's time ended.
  bool joined_ = false;
  std::int64_t expectedNextNs_ = 0;
};

}  // namespace sac
