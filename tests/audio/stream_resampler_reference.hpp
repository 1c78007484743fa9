// The stream resampler's sum written out one output sample at a time, from its taps and the
// whole input, to compare every variant of its loop with. Built without auto-vectorisation.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/stream_resampler.hpp"

namespace sac::audio::reference {

// What `resampler` (fresh, rates unequal) gives for `input` in one block.
std::vector<float> streamResample(const StreamResampler& resampler, std::uint32_t outputRate,
                                  const std::vector<float>& input);

}  // namespace sac::audio::reference
