/*
 * Builds the one format the capture asks the engine for, and translates a Windows wave description
 * into the core's audio::StreamFormat. The translation accepts integer PCM and float, named either
 * by the plain tag or by the extensible sub-format, and gives nullopt for anything else.
 */
#include "windows/wave_format.hpp"

#include <ks.h>
#include <ksmedia.h>

#include <cstddef>
#include <cstring>

namespace sac::windows {

WAVEFORMATEXTENSIBLE captureFormat() {
  constexpr WORD kChannels = 2;
  constexpr WORD kBits = 32;
  WAVEFORMATEXTENSIBLE format{};
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.nChannels = kChannels;
  format.Format.nSamplesPerSec = 48000;
  format.Format.wBitsPerSample = kBits;
  // 2 channels of 32 bits make 8 bytes a frame, and so 384000 bytes a second at 48000 frames.
  format.Format.nBlockAlign = kChannels * kBits / 8;
  format.Format.nAvgBytesPerSec = format.Format.nSamplesPerSec * format.Format.nBlockAlign;
  // cbSize counts only the bytes that follow the WAVEFORMATEX part: 40 - 18 = 22.
  format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  format.Samples.wValidBitsPerSample = kBits;
  format.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
  format.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  return format;
}

std::optional<audio::StreamFormat> streamFormatOf(const WAVEFORMATEX& format) {
  bool isFloat = false;
  if (format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    isFloat = true;
  } else if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    // The sub-format only exists when the description says it carries the extension.
    if (format.cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) return std::nullopt;
    // Copied as bytes because `format` is typed as the shorter struct and the GUID lies beyond its
    // end; the caller's memory must really extend as far as cbSize says.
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
