// The whole conversion of one sample buffer's plain values to a PCM16 chunk: mono, signed 16-bit
// little-endian, at `outputSampleRate`.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "audio/stream_format.hpp"
#include "audio/vector_variants.hpp"

namespace sac::audio {

// No result when the buffer cannot be converted: not 32-bit float linear PCM, no frames, more
// frames than maxSamplesPerArray, or an interleaved list whose first buffer is missing, has no
// data or is too short. An empty chunk is a result (nothing to write, nothing wrong).
std::optional<std::vector<std::uint8_t>> convertToMonoPcm16(const StreamFormat& format,
                                                            std::int64_t frames,
                                                            BufferListView buffers,
                                                            std::int64_t outputSampleRate);
// The same, with the hot loops as compiled for `variant` (which the CPU must run).
std::optional<std::vector<std::uint8_t>> convertToMonoPcm16(VectorVariant variant,
                                                            const StreamFormat& format,
                                                            std::int64_t frames,
                                                            BufferListView buffers,
                                                            std::int64_t outputSampleRate);

}  // namespace sac::audio
