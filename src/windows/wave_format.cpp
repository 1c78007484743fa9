#include "windows/wave_format.hpp"

#include <ks.h>
#include <ksmedia.h>

#include <cstddef>
#include <cstring>

namespace sac::windows {

WAVEFORMATEX captureFormat(std::uint32_t sampleRate) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  format.nChannels = 1;
  format.nSamplesPerSec = sampleRate;
  format.wBitsPerSample = 32;
  format.nBlockAlign = static_cast<WORD>(format.nChannels * format.wBitsPerSample / 8);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  format.cbSize = 0;
  return format;
}

std::uint32_t usableRate(std::int64_t requested) {
  constexpr std::int64_t kEngineRate = 48000;
  constexpr std::int64_t kHighestRate = 768000;
  return static_cast<std::uint32_t>(requested > 0 && requested <= kHighestRate ? requested
                                                                               : kEngineRate);
}

std::optional<audio::StreamFormat> streamFormatOf(const WAVEFORMATEX& format) {
  bool isFloat = false;
  if (format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    isFloat = true;
  } else if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    // The sub-format only exists when the description says it carries the extension.
    if (format.cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) return std::nullopt;
    GUID subFormat;
    std::memcpy(
        &subFormat,
        reinterpret_cast<const unsigned char*>(&format) + offsetof(WAVEFORMATEXTENSIBLE, SubFormat),
        sizeof subFormat);
    if (IsEqualGUID(subFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)) {
      isFloat = true;
    } else if (!IsEqualGUID(subFormat, KSDATAFORMAT_SUBTYPE_PCM)) {
      return std::nullopt;
    }
  } else if (format.wFormatTag != WAVE_FORMAT_PCM) {
    return std::nullopt;
  }
  audio::StreamFormat plain;
  plain.sampleRate = static_cast<double>(format.nSamplesPerSec);
  plain.formatId = audio::formatIdLinearPcm;
  plain.formatFlags = isFloat ? audio::formatFlagIsFloat : 0;
  plain.channelsPerFrame = format.nChannels;
  plain.bitsPerChannel = format.wBitsPerSample;
  return plain;
}

}  // namespace sac::windows
