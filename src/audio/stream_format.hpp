// The plain values one audio sample buffer is converted from: the five fields of its stream
// description, its frame count and its buffer list. No platform type appears here, so the
// conversion can be driven from plain arrays.
#pragma once

#include <cstdint>
#include <span>

namespace sac::audio {

inline constexpr std::uint32_t formatIdLinearPcm = 0x6C70636D;  // 'lpcm'
inline constexpr std::uint32_t formatFlagIsFloat = 1u << 0;
inline constexpr std::uint32_t formatFlagIsNonInterleaved = 1u << 5;

// The stream-description fields the conversion looks at; every other field plays no part.
struct StreamFormat {
  double sampleRate = 0;
  std::uint32_t formatId = 0;
  std::uint32_t formatFlags = 0;
  std::uint32_t channelsPerFrame = 0;
  std::uint32_t bitsPerChannel = 0;
};

// One entry of a buffer list: `byteSize` readable bytes at `data`, or no data at all.
struct BufferView {
  std::uint32_t byteSize = 0;
  const void* data = nullptr;
};

using BufferListView = std::span<const BufferView>;

// Only 32-bit float linear PCM is converted; 16-bit integer and 64-bit float are refused alike.
constexpr bool isFloat32LinearPcm(const StreamFormat& format) {
  return format.formatId == formatIdLinearPcm && (format.formatFlags & formatFlagIsFloat) != 0 &&
         format.bitsPerChannel == 32;
}

// The longest sample array one conversion ever builds: 2^26 samples, 256 MiB of floats, 46
// minutes at 24000 Hz. Real sample buffers carry milliseconds of audio; a frame count or a
// resampled length beyond this only comes from a broken description, and honouring it would
// exhaust memory instead of converting anything.
inline constexpr std::int64_t maxSamplesPerArray = std::int64_t{1} << 26;

}  // namespace sac::audio
