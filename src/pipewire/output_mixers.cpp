/*
 * Assigns mixers in two passes: outputs still playing first reclaim the mixers they had, then each
 * newcomer searches what is left, so none can take a mixer still in use.
 */
#include "pipewire/output_mixers.hpp"

#include <algorithm>

namespace sac::pw {

MixersOfOutputs chooseMixers(const MixersOfOutputs& chosen, const std::set<std::uint32_t>& playing,
                             std::uint32_t mixers,
                             const std::function<std::optional<std::uint32_t>()>& another) {
  MixersOfOutputs kept;
  std::set<std::uint32_t> taken;
  for (const auto& [output, mixer] : chosen) {
    if (playing.contains(output)) {
      kept.emplace(output, mixer);
      taken.insert(mixer);
    }
  }
  bool mayMakeMore = true;
  for (const std::uint32_t output : playing) {
    if (kept.contains(output)) continue;
    std::optional<std::uint32_t> mixer;
    for (std::uint32_t candidate = 0; candidate < mixers && !mixer; ++candidate) {
      if (!taken.contains(candidate)) mixer = candidate;
    }
    if (!mixer && mayMakeMore) {
      mixer = another();
      if (mixer) {
        // With 40 on mixer 0, 52 new and one mixer made, 52 finds 0 taken; if `another` gives 1,
        // `mixers` becomes 2.
        mixers = std::max(mixers, *mixer + 1);
      } else {
        // One refusal ends the asking for this call; later newcomers still search for a free
        // mixer.
        mayMakeMore = false;
      }
    }
    kept.emplace(output, mixer.value_or(0));
    taken.insert(mixer.value_or(0));
  }
  return kept;
}

}  // namespace sac::pw
