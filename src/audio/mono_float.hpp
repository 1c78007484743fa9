// One sample buffer's plain values made into mono 32-bit floats at `outputSampleRate`: the
// conversion's format checks, down-mix and per-buffer linear resampling, short of the quantiser.
// A backend that hands mono floats to the capture core uses this; the quantiser then gives the
// very bytes convertToMonoPcm16 gives.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "audio/stream_format.hpp"
#include "audio/vector_variants.hpp"

namespace sac::audio {

class MonoFloatConverter {
 public:
  explicit MonoFloatConverter(VectorVariant variant = bestVariant()) : variant_(variant) {}

  VectorVariant variant() const { return variant_; }

  // No result exactly when convertToMonoPcm16 has none; an empty span is a result (nothing to
  // write, nothing wrong). The samples stay valid until the next call and while the buffers'
  // bytes do: a mono buffer at the output rate is handed on in place, and where one of its
  // samples is -0 it stays -0 (the down-mix would make it +0; both quantise to 0). Once the first
  // buffers have set the sizes, a conversion allocates nothing.
  std::optional<std::span<const float>> convert(const StreamFormat& format, std::int64_t frames,
                                                BufferListView buffers,
                                                std::int64_t outputSampleRate);

 private:
  VectorVariant variant_;
  std::vector<float> mix_;
  std::vector<float> resampled_;
};

}  // namespace sac::audio
