// Down-mix of every channel of a buffer list into one, in 32-bit float with each operation
// rounded on its own.
#pragma once

#include <cstdint>
#include <span>

#include "audio/stream_format.hpp"
#include "audio/vector_variants.hpp"

namespace sac::audio {

// Frames of `channels` samples in one buffer: each frame's samples summed in channel order from
// 0.0, then scaled by the rounded reciprocal of `channels`. `samples` holds at least
// mix.size() * channels floats; `mix` is overwritten.
void downmixInterleaved(std::span<float> mix, const float* samples, std::int64_t channels);

// One buffer per channel, each weighted by the rounded reciprocal of the buffer count and added
// into `mix` (which starts as zeros) over the frames it holds. Buffers without data still count.
void downmixNonInterleaved(std::span<float> mix, BufferListView buffers);

// The same, as compiled for `variant` (which the CPU must run); the ones above use bestVariant().
void downmixInterleaved(VectorVariant variant, std::span<float> mix, const float* samples,
                        std::int64_t channels);
void downmixNonInterleaved(VectorVariant variant, std::span<float> mix, BufferListView buffers);

}  // namespace sac::audio
