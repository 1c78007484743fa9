// What one stream has written and a mix has not taken yet: runs of samples and runs of silence,
// oldest first. Silence is kept as its length, so a stream that is minutes ahead in silence (a
// reader's stall written back as silence) costs nothing while the others catch up, and taking
// from the front never moves what follows.
#pragma once

#include <cstddef>
#include <deque>
#include <span>
#include <vector>

namespace sac {

class PendingRuns {
 public:
  void append(std::span<const float> samples);
  void appendSilence(std::size_t samples);

  std::size_t size() const { return size_; }
  // How long the run of silence at the front is (0 when samples come first).
  std::size_t leadingSilence() const;
  // Adds the first `into.size()` samples (at most size()) into `into` and takes them away.
  void mixInto(std::span<float> into);
  // Takes away the first `count` samples (at most size()).
  void skip(std::size_t count);

 private:
  struct Run {
    std::size_t silence = 0;     // a run of silence this long, or
    std::vector<float> samples;  // these samples, from `taken` on
    std::size_t taken = 0;
    std::size_t length() const { return silence > 0 ? silence : samples.size() - taken; }
  };
  // Takes `count` from the front; adds the samples into `into` when given.
  void take(std::size_t count, float* into);

  std::deque<Run> runs_;
  std::size_t size_ = 0;
};

}  // namespace sac
