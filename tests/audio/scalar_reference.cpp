/*
 * Turns 32-bit float PCM into mono 16-bit samples, low byte first, with plain scalar loops.
 * convert checks the format and sizes, then passes the data through downmix, resample and
 * quantise, leaving out resample when the two rates are equal. Its checks have to come first,
 * because downmix reads interleaved data without testing the buffer itself. The order of the float
 * operations is part of the result, since another order can round differently.
 */
#include "scalar_reference.hpp"

#include <cmath>

namespace sac::audio::reference {

std::vector<float> downmix(const StreamFormat& format, std::int64_t frames,
                           const std::vector<BufferView>& buffers) {
  std::vector<float> mix(static_cast<std::size_t>(frames), 0.0f);
  if (format.formatFlags & formatFlagIsNonInterleaved) {
    if (buffers.empty()) return mix;
    // The divisor counts null buffers too, so a missing channel lowers the level: 0.8 in one of
    // two buffers gives 0.4.
    const float w = 1.0f / static_cast<float>(buffers.size());
    for (const BufferView& buffer : buffers) {
      if (buffer.data == nullptr) continue;
      const auto* src = static_cast<const float*>(buffer.data);
      std::int64_t n = buffer.byteSize / 4;
      if (n > frames) n = frames;
      for (std::int64_t k = 0; k < n; ++k) {
        const float product = src[k] * w;
        mix[k] = product + mix[k];
      }
    }
    return mix;
  }
  const std::int64_t channels = format.channelsPerFrame == 0 ? 1 : format.channelsPerFrame;
  const auto* src = static_cast<const float*>(buffers[0].data);
  const float w = 1.0f / static_cast<float>(channels);
  for (std::int64_t f = 0; f < frames; ++f) {
    // Sums first and scales once, whereas the branch above scales each sample before adding; the
    // two can round differently.
    float sum = 0.0f;
    for (std::int64_t c = 0; c < channels; ++c) sum = sum + src[f * channels + c];
    mix[f] = sum * w;
  }
  return mix;
}

std::vector<float> resample(const std::vector<float>& x, double sourceRate,
                            std::int64_t outputSampleRate) {
  const double ratio = sourceRate / static_cast<double>(outputSampleRate);
  const auto m = static_cast<std::int64_t>(x.size());
  const double q = static_cast<double>(m) / ratio;
  if (m == 0) return {};
  // A source rate of zero makes q infinite, which has to be caught before the cast to an integer.
  if (!std::isfinite(q) || q >= static_cast<double>(maxSamplesPerArray) + 1.0) return {};
  const auto n = static_cast<std::int64_t>(q);
  if (n <= 0) return {};
  std::vector<float> y(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    const double pos = static_cast<double>(i) * ratio;
    std::int64_t i0 = static_cast<std::int64_t>(pos);
    // Both indices stop at the last sample: with m = 2 and ratio 0.5, output 3 falls at position
    // 1.5, so i0 and i1 are both 1 and the last sample repeats.
    if (i0 > m - 1) i0 = m - 1;
    std::int64_t i1 = i0 + 1;
    if (i1 > m - 1) i1 = m - 1;
    const float frac = static_cast<float>(pos - static_cast<double>(i0));
    const float a = x[i0];
    const float b = x[i1];
    const float d = b - a;
    const float p = d * frac;
    y[i] = p + a;
  }
  return y;
}

std::vector<std::uint8_t> quantise(const std::vector<float>& samples) {
  std::vector<std::uint8_t> bytes;
  for (float x : samples) {
    float v;
    // The negated test also catches NaN, which becomes 1.0 here and never reaches the integer
    // cast.
    if (!(x < 1.0f)) {
      v = 1.0f;
    } else if (x < -1.0f) {
      v = -1.0f;
    } else {
      v = x;
    }
    float s;
    if (v >= 0.0f) {
      s = v * 32767.0f;
    } else {
      s = v * 32768.0f;
    }
    // Rounds towards zero: 0.5 scales to 16383.5, becomes 16383 and is stored as the bytes 255,
    // 63.
    const auto value = static_cast<std::int16_t>(std::trunc(s));
    const auto bits = static_cast<std::uint16_t>(value);
    bytes.push_back(static_cast<std::uint8_t>(bits % 256));
    bytes.push_back(static_cast<std::uint8_t>(bits / 256));
  }
  return bytes;
}

// Refused input gives nullopt; accepted input too short for one output sample gives an empty
// vector.
std::optional<std::vector<std::uint8_t>> convert(const StreamFormat& format, std::int64_t frames,
                                                 const std::vector<BufferView>& buffers,
                                                 std::int64_t outputSampleRate) {
  if (format.formatId != formatIdLinearPcm) return std::nullopt;
  if (!(format.formatFlags & formatFlagIsFloat)) return std::nullopt;
  if (format.bitsPerChannel != 32) return std::nullopt;
  if (frames <= 0 || frames > maxSamplesPerArray) return std::nullopt;
  const std::int64_t channels = format.channelsPerFrame == 0 ? 1 : format.channelsPerFrame;
  if (!(format.formatFlags & formatFlagIsNonInterleaved)) {
    if (buffers.empty()) return std::nullopt;
    if (buffers[0].data == nullptr) return std::nullopt;
    if (std::int64_t{buffers[0].byteSize} < frames * channels * 4) return std::nullopt;
  }
  const std::vector<float> mix = downmix(format, frames, buffers);
  if (format.sampleRate == static_cast<double>(outputSampleRate)) return quantise(mix);
  return quantise(resample(mix, format.sampleRate, outputSampleRate));
}

}  // namespace sac::audio::reference
