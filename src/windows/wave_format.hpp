// The format the capture asks the audio engine for, and any Windows format description read as
// the plain stream format the conversion works from.
#pragma once

#include <windows.h>
// The SDK headers below build on windows.h.
#include <mmreg.h>

#include <cstdint>
#include <optional>

#include "audio/stream_format.hpp"

namespace sac::windows {

// Mono 32-bit float at `sampleRate`: the one sample format the conversion converts, in the one
// channel it writes. Process-loopback clients have no mix format to ask for, so the engine
// converts whatever plays into this (rate and channel count included).
WAVEFORMATEX captureFormat(std::uint32_t sampleRate);

// The rate to ask for: `requested` when it is one a format description can carry sensibly,
// otherwise the usual engine rate (the conversion resamples whatever arrives).
std::uint32_t usableRate(std::int64_t requested);

// What a block in `format` carries. Integer PCM, IEEE float and their extensible forms are read;
// every other encoding has no plain description (the conversion could not read it anyway).
// Windows delivers frames interleaved, always.
std::optional<audio::StreamFormat> streamFormatOf(const WAVEFORMATEX& format);

}  // namespace sac::windows
