#include "audio/downmix.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "audio/vector_variants_detail.hpp"

namespace sac::audio {
namespace {

// A fixed channel count, with the channel sum spelt out in order, lets the compiler turn the
// strided reads into vector shuffles across frames.
template <std::size_t channels>
SAC_AUDIO_INLINE_HELPER inline void downmixFixedChannels(float* __restrict mix,
                                                         const float* __restrict samples,
                                                         std::int64_t frames, float weight) {
  for (std::int64_t f = 0; f < frames; ++f) {
    const float* frame = samples + f * std::int64_t{channels};
    float sum = 0.0f;
    [&]<std::size_t... c>(std::index_sequence<c...>) {
      ((sum = sum + frame[c]), ...);
    }
    (std::make_index_sequence<channels>{});
    mix[f] = sum * weight;
  }
}

SAC_AUDIO_INLINE_HELPER inline void downmixAnyChannels(float* __restrict mix,
                                                       const float* __restrict samples,
                                                       std::int64_t frames, std::int64_t channels,
                                                       float weight) {
  for (std::int64_t f = 0; f < frames; ++f) {
    float sum = 0.0f;
    for (std::int64_t c = 0; c < channels; ++c) sum = sum + samples[f * channels + c];
    mix[f] = sum * weight;
  }
}

SAC_AUDIO_INLINE_HELPER inline void addWeighted(float* __restrict mix,
                                                const float* __restrict samples, std::int64_t count,
                                                float weight) {
  for (std::int64_t k = 0; k < count; ++k) mix[k] = samples[k] * weight + mix[k];
}

}  // namespace

void downmixInterleaved(VectorVariant variant, std::span<float> mix, const float* samples,
                        std::int64_t channels) {
  detail::runVariant(variant, [&]() SAC_AUDIO_INLINE_BODY {
    // A multiplication by the rounded reciprocal, not a division: the two differ in the last bit
    // for channel counts that are not powers of two, and the stream is defined by the former.
    const float weight = 1.0f / static_cast<float>(channels);
    const auto frames = static_cast<std::int64_t>(mix.size());
    switch (channels) {
      case 1:
        return downmixFixedChannels<1>(mix.data(), samples, frames, weight);
      case 2:
        return downmixFixedChannels<2>(mix.data(), samples, frames, weight);
      case 4:
        return downmixFixedChannels<4>(mix.data(), samples, frames, weight);
      case 8:
        return downmixFixedChannels<8>(mix.data(), samples, frames, weight);
      default:
        return downmixAnyChannels(mix.data(), samples, frames, channels, weight);
    }
  });
}

void downmixNonInterleaved(VectorVariant variant, std::span<float> mix, BufferListView buffers) {
  detail::runVariant(variant, [&]() SAC_AUDIO_INLINE_BODY {
    if (buffers.empty()) return;
    const float weight = 1.0f / static_cast<float>(buffers.size());
    for (const BufferView& buffer : buffers) {
      if (buffer.data == nullptr) continue;
      // Bytes beyond the last whole sample are ignored; frames past this buffer's end get
      // nothing.
      const auto count = std::min(mix.size(), std::size_t{buffer.byteSize / sizeof(float)});
      addWeighted(mix.data(), static_cast<const float*>(buffer.data),
                  static_cast<std::int64_t>(count), weight);
    }
  });
}

void downmixInterleaved(std::span<float> mix, const float* samples, std::int64_t channels) {
  downmixInterleaved(bestVariant(), mix, samples, channels);
}

void downmixNonInterleaved(std::span<float> mix, BufferListView buffers) {
  downmixNonInterleaved(bestVariant(), mix, buffers);
}

}  // namespace sac::audio
