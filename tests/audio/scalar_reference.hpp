// The conversion rules written out element by element, as plainly as possible, to compare the
// vectorised code with. Built without auto-vectorisation.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "audio/stream_format.hpp"

namespace sac::audio::reference {

std::vector<float> downmix(const StreamFormat& format, std::int64_t frames,
                           const std::vector<BufferView>& buffers);

std::vector<float> resample(const std::vector<float>& x, double sourceRate,
                            std::int64_t outputSampleRate);

std::vector<std::uint8_t> quantise(const std::vector<float>& samples);

std::optional<std::vector<std::uint8_t>> convert(const StreamFormat& format, std::int64_t frames,
                                                 const std::vector<BufferView>& buffers,
                                                 std::int64_t outputSampleRate);

}  // namespace sac::audio::reference
