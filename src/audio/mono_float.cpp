#include "audio/mono_float.hpp"

#include <algorithm>
#include <cstddef>

#include "audio/downmix.hpp"
#include "audio/kept_storage.hpp"
#include "audio/resample.hpp"

namespace sac::audio {
namespace {

// Whether the first buffer holds frames * channels whole floats. With frames capped at
// maxSamplesPerArray (2^26) and channels below 2^32, the byte count stays below 2^60.
bool holdsInterleavedFrames(const BufferView& buffer, std::int64_t frames, std::int64_t channels) {
  static_assert(maxSamplesPerArray <= (std::int64_t{1} << 26));
  return std::int64_t{buffer.byteSize} >= frames * channels * std::int64_t{sizeof(float)};
}

}  // namespace

std::optional<std::span<const float>> MonoFloatConverter::convert(const StreamFormat& format,
                                                                  std::int64_t frames,
                                                                  BufferListView buffers,
                                                                  std::int64_t outputSampleRate) {
  if (!isFloat32LinearPcm(format)) return std::nullopt;
  // Beyond the cap lie frame counts no real buffer has, and sizes beyond the 64-bit range.
  if (frames <= 0 || frames > maxSamplesPerArray) return std::nullopt;
  const std::int64_t channels = format.channelsPerFrame == 0 ? 1 : format.channelsPerFrame;
  const bool interleaved = (format.formatFlags & formatFlagIsNonInterleaved) == 0;
  if (interleaved) {
    if (buffers.empty() || buffers[0].data == nullptr) return std::nullopt;
    if (!holdsInterleavedFrames(buffers[0], frames, channels)) return std::nullopt;
  }
  const auto count = static_cast<std::size_t>(frames);

  const bool atOutputRate = isAtOutputRate(format.sampleRate, outputSampleRate);
  if (interleaved && channels == 1 && atOutputRate) {
    // The configured case. The down-mix would hand on each sample as (0 + x) * 1, which differs
    // from x only where x is -0 (it becomes +0), and the quantiser gives both zeros 0: the
    // samples come straight from the buffer without a down-mix array or a pass over it.
    return std::span(static_cast<const float*>(buffers[0].data), count);
  }

  const std::span<float> mix = keptSized(mix_, count);
  if (interleaved) {
    downmixInterleaved(variant_, mix, static_cast<const float*>(buffers[0].data), channels);
  } else {
    // The non-interleaved down-mix adds into the array; kept storage holds the last buffer's.
    std::fill(mix.begin(), mix.end(), 0.0f);
    downmixNonInterleaved(variant_, mix, buffers);
  }
  if (atOutputRate) return std::span<const float>(mix);

  const auto length = static_cast<std::size_t>(
      resampledLength(static_cast<std::int64_t>(count), format.sampleRate, outputSampleRate));
  const std::span<float> resampled = keptSized(resampled_, length);
  resample(variant_, mix, format.sampleRate, outputSampleRate, resampled);
  return std::span<const float>(resampled);
}

}  // namespace sac::audio
