#include "capture/mix_bus.hpp"

#include <algorithm>
#include <limits>

namespace sac {
namespace {

// Samples summed and written at a time.
constexpr std::size_t kMixChunk = 4800;

}  // namespace

MixBus::MixBus(std::size_t inputs, TimelineOutput& output) : output_(output) {
  for (std::size_t i = 0; i < inputs; ++i) inputs_.push_back(std::make_unique<Input>(*this));
}

bool MixBus::passesThrough(const Input& input) const {
  if (input.pending.size() != 0 || input.end != written_) return false;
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
  // writes can: it starts at the clock's place).
  const std::int64_t late =
      std::clamp<std::int64_t>(bus_.written_ - end, 0, static_cast<std::int64_t>(samples.size()));
  end += static_cast<std::int64_t>(samples.size());
  pending.append(samples.subspan(static_cast<std::size_t>(late)));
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
  const std::int64_t late =
      std::clamp<std::int64_t>(bus_.written_ - end, 0, static_cast<std::int64_t>(samples));
  end += static_cast<std::int64_t>(samples);
  pending.appendSilence(samples - static_cast<std::size_t>(late));
  bus_.mix();
}

void MixBus::flush() {
  std::int64_t upTo = written_;
  for (const auto& input : inputs_) {
    if (input->started) upTo = std::max(upTo, input->end);
  }
  for (const auto& input : inputs_) {
    if (!input->started) continue;
    input->pending.appendSilence(static_cast<std::size_t>(upTo - std::max(input->end, written_)));
    input->end = upTo;
  }
  mix();
}

void MixBus::mix() {
  std::int64_t upTo = std::numeric_limits<std::int64_t>::max();
  for (const auto& input : inputs_) {
    if (input->started) upTo = std::min(upTo, input->end);
  }
  if (upTo == std::numeric_limits<std::int64_t>::max()) return;
  // Every input starts at sample 0 and drops what comes too late, so a started one's pending
  // samples begin at `written_` and reach at least `upTo`.
  while (written_ < upTo) {
    const auto due = static_cast<std::size_t>(upTo - written_);
    std::size_t silent = due;
    for (const auto& input : inputs_) {
      if (input->started) silent = std::min(silent, input->pending.leadingSilence());
    }
    if (silent > 0) {
      // Silence in every stream: passed on as such, however long.
      for (const auto& input : inputs_) {
        if (input->started) input->pending.skip(silent);
      }
      output_.writeSilence(silent);
      written_ += static_cast<std::int64_t>(silent);
      continue;
    }
    const std::size_t count = std::min(due, kMixChunk);
    sum_.assign(count, 0.0f);
    for (const auto& input : inputs_) {
      if (input->started) input->pending.mixInto(sum_);
    }
    output_.write(sum_);
    written_ += static_cast<std::int64_t>(count);
  }
}

}  // namespace sac
