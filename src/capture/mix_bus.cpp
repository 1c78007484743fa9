#include "capture/mix_bus.hpp"

#include <algorithm>
#include <limits>

namespace sac {
namespace {

// Silence is queued on an input at most this much at a time, so a long gap in one stream never
// piles up more than the others are ahead of it.
constexpr std::size_t kSilenceStep = 4800;

}  // namespace

MixBus::MixBus(std::size_t inputs, TimelineOutput& output) : output_(output) {
  for (std::size_t i = 0; i < inputs; ++i) inputs_.push_back(std::make_unique<Input>(*this));
}

bool MixBus::passesThrough(const Input& input) const {
  if (!input.pending.empty() || input.end != written_) return false;
  return std::none_of(inputs_.begin(), inputs_.end(),
                      [&](const auto& other) { return other.get() != &input && other->started; });
}

void MixBus::Input::write(std::span<const float> samples) {
  started = true;
  if (bus_.passesThrough(*this)) {
    bus_.output_.write(samples);
    end += static_cast<std::int64_t>(samples.size());
    bus_.written_ = end;
    return;
  }
  // What falls before what the bus has written came too late for the mix (only a stream's first
  // write can: it joins at the clock's place).
  const std::int64_t late =
      std::clamp<std::int64_t>(bus_.written_ - end, 0, static_cast<std::int64_t>(samples.size()));
  end += static_cast<std::int64_t>(samples.size());
  samples = samples.subspan(static_cast<std::size_t>(late));
  pending.insert(pending.end(), samples.begin(), samples.end());
  bus_.mix();
}

void MixBus::Input::writeSilence(std::size_t samples) {
  started = true;
  if (bus_.passesThrough(*this)) {
    bus_.output_.writeSilence(samples);
    end += static_cast<std::int64_t>(samples);
    bus_.written_ = end;
    return;
  }
  while (samples > 0) {
    const std::size_t step = std::min(samples, kSilenceStep);
    const std::int64_t late =
        std::clamp<std::int64_t>(bus_.written_ - end, 0, static_cast<std::int64_t>(step));
    end += static_cast<std::int64_t>(step);
    pending.insert(pending.end(), step - static_cast<std::size_t>(late), 0.0f);
    samples -= step;
    bus_.mix();
  }
}

void MixBus::flush() {
  std::int64_t upTo = written_;
  for (const auto& input : inputs_) {
    if (input->started) upTo = std::max(upTo, input->end);
  }
  for (const auto& input : inputs_) {
    if (!input->started) continue;
    input->pending.resize(static_cast<std::size_t>(upTo - written_), 0.0f);
    input->end = upTo;
  }
  mix();
}

void MixBus::mix() {
  std::int64_t upTo = std::numeric_limits<std::int64_t>::max();
  for (const auto& input : inputs_) {
    if (input->started) upTo = std::min(upTo, input->end);
  }
  if (upTo == std::numeric_limits<std::int64_t>::max() || upTo <= written_) return;
  const auto count = static_cast<std::size_t>(upTo - written_);
  sum_.assign(count, 0.0f);
  for (const auto& input : inputs_) {
    if (!input->started) continue;
    // Every input starts at sample 0 and drops what comes too late, so a started one's pending
    // samples begin at `written_` and reach at least `upTo`.
    for (std::size_t i = 0; i < count; ++i) sum_[i] += input->pending[i];
    input->pending.erase(input->pending.begin(),
                         input->pending.begin() + static_cast<std::ptrdiff_t>(count));
    // A stream that was far ahead (a long silence) gives its room back once caught up.
    if (input->pending.empty() && input->pending.capacity() > 4 * kSilenceStep) {
      input->pending.shrink_to_fit();
    }
  }
  written_ = upTo;
  output_.write(sum_);
}

}  // namespace sac
