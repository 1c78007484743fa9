/*
 * Turns one sample buffer into mono 16-bit PCM bytes in two steps: the float converter checks,
 * down-mixes and resamples, then the quantiser fills two bytes per sample. The free functions
 * build a new converter and byte vector for each call, while the class reuses its own. Both go
 * through the same helper.
 */
#include "audio/mono_pcm16.hpp"

#include "audio/kept_storage.hpp"
#include "audio/quantise.hpp"

namespace sac::audio {
namespace {

// The mono floats, quantised into `pcm`; no result where the float conversion has none.
bool convertInto(MonoFloatConverter& floats, const StreamFormat& format, std::int64_t frames,
                 BufferListView buffers, std::int64_t outputSampleRate,
                 std::vector<std::uint8_t>& pcm) {
  const std::optional<std::span<const float>> mono =
      floats.convert(format, frames, buffers, outputSampleRate);
  // Only a missing result fails; an empty span goes on and gives zero bytes with true.
  if (!mono) return false;
  // Two bytes per mono sample, so 480 floats need 960 bytes.
  quantise(floats.variant(), *mono, keptSized(pcm, mono->size() * 2));
  return true;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> convertToMonoPcm16(const StreamFormat& format,
                                                            std::int64_t frames,
                                                            BufferListView buffers,
                                                            std::int64_t outputSampleRate) {
  return convertToMonoPcm16(bestVariant(), format, frames, buffers, outputSampleRate);
}

std::optional<std::vector<std::uint8_t>> convertToMonoPcm16(VectorVariant variant,
                                                            const StreamFormat& format,
                                                            std::int64_t frames,
                                                            BufferListView buffers,
                                                            std::int64_t outputSampleRate) {
  MonoFloatConverter floats(variant);
  std::vector<std::uint8_t> pcm;
  if (!convertInto(floats, format, frames, buffers, outputSampleRate, pcm)) return std::nullopt;
  return pcm;
}

std::optional<std::span<const std::uint8_t>> MonoPcm16Converter::convert(
    const StreamFormat& format, std::int64_t frames, BufferListView buffers,
    std::int64_t outputSampleRate) {
  if (!convertInto(floats_, format, frames, buffers, outputSampleRate, pcm_)) return std::nullopt;
  // A view of pcm_, not a copy: the next successful call overwrites or reallocates these bytes,
  // while a failed one returns before touching them.
  return std::span<const std::uint8_t>(pcm_);
}

}  // namespace sac::audio
