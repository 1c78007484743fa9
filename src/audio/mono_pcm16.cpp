#include "audio/mono_pcm16.hpp"

#include <algorithm>
#include <cstddef>
#include <span>

#include "audio/downmix.hpp"
#include "audio/quantise.hpp"
#include "audio/resample.hpp"

namespace sac::audio {
namespace {

// Whether the first buffer holds frames * channels whole floats. With frames capped at
// maxSamplesPerArray (2^26) and channels below 2^32, the byte count stays below 2^60.
bool holdsInterleavedFrames(const BufferView& buffer, std::int64_t frames, std::int64_t channels) {
  static_assert(maxSamplesPerArray <= (std::int64_t{1} << 26));
  return std::int64_t{buffer.byteSize} >= frames * channels * std::int64_t{sizeof(float)};
}

// Where a conversion builds its arrays: fresh vectors for the one-off calls, kept ones for the
// converter.
struct ConversionStorage {
  std::vector<float>& mix;
  std::vector<float>& resampled;
  std::vector<std::uint8_t>& pcm;
};

// Storage up to this size is kept between a converter's calls: more than any real buffer needs (a
// second of 192 kHz mono is 768 KiB of floats), far less than the conversion's own cap allows.
constexpr std::size_t kKeptBytes = std::size_t{1} << 20;

// Sizes `v` to `size`, reusing its storage; storage grown beyond what is kept is given back as
// soon as an ordinary size comes again.
template <typename T>
std::span<T> sized(std::vector<T>& v, std::size_t size) {
  if (v.capacity() * sizeof(T) > kKeptBytes && size * sizeof(T) <= kKeptBytes) {
    std::vector<T>().swap(v);
  }
  v.resize(size);
  return v;
}

bool convertInto(VectorVariant variant, const StreamFormat& format, std::int64_t frames,
                 BufferListView buffers, std::int64_t outputSampleRate,
                 const ConversionStorage& storage) {
  if (!isFloat32LinearPcm(format)) return false;
  // Beyond the cap lie frame counts no real buffer has, and sizes beyond the 64-bit range.
  if (frames <= 0 || frames > maxSamplesPerArray) return false;
  const std::int64_t channels = format.channelsPerFrame == 0 ? 1 : format.channelsPerFrame;
  const bool interleaved = (format.formatFlags & formatFlagIsNonInterleaved) == 0;
  if (interleaved) {
    if (buffers.empty() || buffers[0].data == nullptr) return false;
    if (!holdsInterleavedFrames(buffers[0], frames, channels)) return false;
  }
  const auto count = static_cast<std::size_t>(frames);

  const bool atOutputRate = isAtOutputRate(format.sampleRate, outputSampleRate);
  if (interleaved && channels == 1 && atOutputRate) {
    // The configured case. The down-mix would hand on each sample as (0 + x) * 1, which differs
    // from x only where x is -0 (it becomes +0), and the quantiser gives both zeros 0: the same
    // bytes come straight from the buffer without a down-mix array or a pass over it.
    quantise(variant, std::span(static_cast<const float*>(buffers[0].data), count),
             sized(storage.pcm, count * 2));
    return true;
  }

  const std::span<float> mix = sized(storage.mix, count);
  if (interleaved) {
    downmixInterleaved(variant, mix, static_cast<const float*>(buffers[0].data), channels);
  } else {
    // The non-interleaved down-mix adds into the array; kept storage holds the last buffer's.
    std::fill(mix.begin(), mix.end(), 0.0f);
    downmixNonInterleaved(variant, mix, buffers);
  }

  if (atOutputRate) {
    quantise(variant, mix, sized(storage.pcm, count * 2));
    return true;
  }
  const auto length = static_cast<std::size_t>(
      resampledLength(static_cast<std::int64_t>(count), format.sampleRate, outputSampleRate));
  const std::span<float> resampled = sized(storage.resampled, length);
  resample(variant, mix, format.sampleRate, outputSampleRate, resampled);
  quantise(variant, resampled, sized(storage.pcm, length * 2));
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
  std::vector<float> mix;
  std::vector<float> resampled;
  std::vector<std::uint8_t> pcm;
  if (!convertInto(variant, format, frames, buffers, outputSampleRate, {mix, resampled, pcm})) {
    return std::nullopt;
  }
  return pcm;
}

std::optional<std::span<const std::uint8_t>> MonoPcm16Converter::convert(
    const StreamFormat& format, std::int64_t frames, BufferListView buffers,
    std::int64_t outputSampleRate) {
  if (!convertInto(variant_, format, frames, buffers, outputSampleRate, {mix_, resampled_, pcm_})) {
    return std::nullopt;
  }
  return std::span<const std::uint8_t>(pcm_);
}

}  // namespace sac::audio
