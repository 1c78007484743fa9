// The whole conversion of one sample buffer's plain values to a PCM16 chunk: mono, signed 16-bit
// little-endian, at `outputSampleRate`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/mono_float.hpp"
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

// The same conversion into storage kept from one call to the next, for a thread that converts a
// steady stream of buffers: once the first buffers have set the sizes, a conversion allocates
// nothing. The bytes are those convertToMonoPcm16 gives, and there is no result exactly when it
// has none. Storage grown for an unusually long buffer is given back at the next ordinary one.
class MonoPcm16Converter {
 public:
  explicit MonoPcm16Converter(VectorVariant variant = bestVariant()) : floats_(variant) {}

  // The PCM stays valid until the next call.
  std::optional<std::span<const std::uint8_t>> convert(const StreamFormat& format,
                                                       std::int64_t frames, BufferListView buffers,
                                                       std::int64_t outputSampleRate);

 private:
  MonoFloatConverter floats_;
  std::vector<std::uint8_t> pcm_;
};

}  // namespace sac::audio
