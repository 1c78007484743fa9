/*
 * Queues audio as alternating runs of samples and counted silence, so a long silence costs only a
 * number. Appending extends the last run or starts one of the other kind; taking consumes from the
 * front, and size_ follows both.
 */
#include "capture/pending_runs.hpp"

#include <algorithm>

namespace sac {

void PendingRuns::append(std::span<const float> samples) {
  if (samples.empty()) return;
  if (runs_.empty() || runs_.back().silence > 0) runs_.emplace_back();
  std::vector<float>& run = runs_.back().samples;
  run.insert(run.end(), samples.begin(), samples.end());
  size_ += samples.size();
}

void PendingRuns::appendSilence(std::size_t samples) {
  if (samples == 0) return;
  if (runs_.empty() || runs_.back().silence == 0) runs_.emplace_back();
  runs_.back().silence += samples;
  size_ += samples;
}

std::size_t PendingRuns::leadingSilence() const {
  return runs_.empty() ? 0 : runs_.front().silence;
}

void PendingRuns::mixInto(std::span<float> into) {
  take(into.size(), into.data());
}

void PendingRuns::skip(std::size_t count) {
  take(count, nullptr);
}

// With 3 silent samples before 5 real ones, taking 4 uses up the silence, then adds one sample at
// into[3]. When the runs end early, the rest of `into` stays as it was.
void PendingRuns::take(std::size_t count, float* into) {
  while (count > 0 && !runs_.empty()) {
    Run& run = runs_.front();
    const std::size_t now = std::min(count, run.length());
    if (run.silence > 0) {
      run.silence -= now;
    } else {
      if (into != nullptr) {
        const float* from = run.samples.data() + run.taken;
        for (std::size_t i = 0; i < now; ++i) into[i] += from[i];
      }
      run.taken += now;
    }
    // A used-up silent run left in front would make leadingSilence() return 0.
    if (run.length() == 0) runs_.pop_front();
    if (into != nullptr) into += now;
    count -= now;
    size_ -= now;
  }
}

}  // namespace sac
