#include "capture/timeline.hpp"

#include <algorithm>
#include <cmath>

namespace sac {
namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// A sample below half a step of 16-bit output rounds to nothing: it is digital silence.
constexpr float kSilence = 0.5f / 32768.0f;

bool silent(float sample) {
  return std::abs(sample) < kSilence;
}

std::int64_t samplesOver(std::int64_t ns, std::uint32_t rate) {
  // Whole seconds and the rest apart, so that days of capture at any rate cannot overflow; the
  // rest to the nearest sample.
  const std::int64_t seconds = ns / kNsPerSecond;
  const std::int64_t rest = ns % kNsPerSecond;
  const std::int64_t half = rest >= 0 ? kNsPerSecond / 2 : -kNsPerSecond / 2;
  return seconds * rate + (rest * static_cast<std::int64_t>(rate) + half) / kNsPerSecond;
}

}  // namespace

Timeline::Timeline(std::uint32_t outputRate, TimelineOutput& output, TimelineRules rules)
    : Timeline(outputRate, output, ownClock_, rules) {}

Timeline::Timeline(std::uint32_t outputRate, TimelineOutput& output, TimelineClock& clock,
                   TimelineRules rules)
    : outputRate_(outputRate),
      output_(output),
      holdBack_(samplesOver(rules.holdBack.count(), outputRate)),
      tolerance_(samplesOver(rules.tolerance.count(), outputRate)),
      realGapNs_(rules.realGap.count()),
      minSilentRun_(std::max<std::int64_t>(samplesOver(rules.minSilentRun.count(), outputRate), 1)),
      fillBehindNs_(rules.fillBehind.count()),
      clock_(clock) {}

std::int64_t Timeline::samplesIn(std::int64_t ns) const {
  return samplesOver(ns, outputRate_);
}

std::optional<std::int64_t> Timeline::dueAt(std::int64_t nowNs) const {
  if (!clock_.originNs) return std::nullopt;
  return clock_.originSamples + samplesIn(nowNs - *clock_.originNs);
}

void Timeline::join(std::int64_t timeNs) {
  joined_ = true;
  output_.onClock();
  expectedNextNs_ = timeNs;
  if (!clock_.originNs) {
    // The first stream on the clock (or the first timed block after blocks without) sets where
    // it is.
    clock_.originNs = timeNs;
    clock_.originSamples = end_;
    return;
  }
  // Another stream set the clock: this one's output starts where the clock is now.
  appendSilence(*dueAt(timeNs) - end_);
}

void Timeline::startAt(std::int64_t timeNs) {
  if (!joined_) join(timeNs);
}

void Timeline::add(const Block& block) {
  if (block.rate == 0 || block.samples.empty()) return;
  // The sound before a gap ends before the silence put in the gap: the resampler gives out what
  // it still holds of it first, and the sound after the gap starts from silence.
  if (joined_ && gapBefore(block, block.captureTimeNs.value_or(expectedNextNs_))) {
    finishResampler();
  }
  const std::span<const float> resampled = resample(block);
  if (!block.captureTimeNs && !joined_) {
    // A system that gives no times: what arrives is what is written.
    append(resampled);
    writeHeld(held_.size());
    return;
  }
  if (!block.captureTimeNs) {
    // One block without a time in a timed stream (a packet whose time the system could not
    // take): it follows the block before it, and the clock stays where it was.
    Block followed = block;
    followed.captureTimeNs = expectedNextNs_;
    placeTimed(followed, resampled);
    writeBeyondHoldBack();
    return;
  }
  placeTimed(block, resampled);
  writeBeyondHoldBack();
}

void Timeline::finishResampler() {
  if (!resampler_) return;
  const double delay = resampler_->delayInInputSamples();
  if (delay > 0) {
    // Zeros through it, so its last samples (its delay's worth, still inside its filter) come out
    // instead of being lost. No more: what further zeros bring out is the filter ringing after
    // the end, in time that is the silence's.
    const auto tail = static_cast<std::size_t>(std::ceil(delay)) + 1;
    tailZeros_.assign(tail, 0.0f);
    resampled_.resize(resampler_->mostOutputFor(tail));
    append(std::span<const float>(resampled_.data(), resampler_->process(tailZeros_, resampled_)));
  }
  resampler_.reset();
}

bool Timeline::gapBefore(const Block& block, std::int64_t timeNs) const {
  return block.discontinuity || block.lostBefore || timeNs - expectedNextNs_ >= realGapNs_;
}

std::span<const float> Timeline::resample(const Block& block) {
  if (resampler_ && resampler_->inputRate() != block.rate) finishResampler();
  if (!resampler_) resampler_.emplace(block.rate, outputRate_);
  resampled_.resize(resampler_->mostOutputFor(block.samples.size()));
  return std::span<const float>(resampled_.data(), resampler_->process(block.samples, resampled_));
}

void Timeline::placeTimed(const Block& block, std::span<const float> resampled) {
  const std::int64_t time = *block.captureTimeNs;
  if (!joined_) join(time);
  std::int64_t lag = *dueAt(time) - end_;  // positive: the output is behind the clock
  if (gapBefore(block, time) && lag > 0) {
    // Audio is missing here: silence in its place.
    appendSilence(lag);
    lag = 0;
  }
  if (lag < -tolerance_) {
    // Early (a new driver's backward jump, or silence written for a system that said nothing
    // and then delivered late): the silence just before the block goes first.
    lag += removeTrailingSilence(-lag);
  }
  append(resampled);
  if (lag > tolerance_ || lag < -tolerance_) correctInSilence(lag);
  expectedNextNs_ =
      time + static_cast<std::int64_t>(block.samples.size()) * kNsPerSecond / block.rate;
}

void Timeline::fillTo(std::int64_t nowNs) {
  if (!joined_) return;
  const std::int64_t due = *dueAt(nowNs - fillBehindNs_);
  if (due > end_) appendSilence(due - end_);
  writeBeyondHoldBack();
}

void Timeline::flush() {
  finishResampler();
  writeHeld(held_.size());
}

void Timeline::append(std::span<const float> samples) {
  held_.insert(held_.end(), samples.begin(), samples.end());
  end_ += static_cast<std::int64_t>(samples.size());
}

void Timeline::appendSilence(std::int64_t samples) {
  if (samples <= 0) return;
  if (samples >= holdBack_) {
    // A long gap: only the hold-back's worth is kept as samples, the rest written at once.
    writeHeld(held_.size());
    output_.writeSilence(static_cast<std::size_t>(samples - holdBack_));
    held_.assign(static_cast<std::size_t>(holdBack_), 0.0f);
  } else {
    held_.insert(held_.end(), static_cast<std::size_t>(samples), 0.0f);
  }
  end_ += samples;
}

std::int64_t Timeline::removeTrailingSilence(std::int64_t most) {
  const auto firstSound = std::find_if_not(held_.rbegin(), held_.rend(), silent);
  const auto run = static_cast<std::int64_t>(firstSound - held_.rbegin());
  if (run < minSilentRun_) return 0;
  const std::int64_t removed = std::min(most, run);
  held_.resize(held_.size() - static_cast<std::size_t>(removed));
  end_ -= removed;
  return removed;
}

std::int64_t Timeline::correctInSilence(std::int64_t lag) {
  // The oldest runs first: the sooner the count is right again, the better.
  auto at = held_.begin();
  while (lag != 0 && at != held_.end()) {
    const auto runStart = std::find_if(at, held_.end(), silent);
    const auto runEnd = std::find_if_not(runStart, held_.end(), silent);
    const auto run = runEnd - runStart;
    if (run < minSilentRun_) {
      at = runEnd;
      continue;
    }
    if (lag > 0) {
      // Zeros between two silent samples: the pause grows, nothing else changes.
      held_.insert(runStart + run / 2, static_cast<std::size_t>(lag), 0.0f);
      end_ += lag;
      return 0;
    }
    const auto removed = std::min<std::int64_t>(-lag, run);
    const auto from = runStart + (run - removed) / 2;
    at = held_.erase(from, from + removed);
    end_ -= removed;
    lag += removed;
  }
  return lag;
}

void Timeline::writeBeyondHoldBack() {
  // Sound and silence alike, so that the bytes reach the reader at one steady delay after the
  // time they say (holding back only silence would send a sound's start 50 ms early, against
  // the silence before it).
  const auto size = static_cast<std::int64_t>(held_.size());
  if (size > holdBack_) writeHeld(static_cast<std::size_t>(size - holdBack_));
}

void Timeline::writeHeld(std::size_t count) {
  if (count == 0) return;
  output_.write(std::span<const float>(held_.data(), count));
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace sac
