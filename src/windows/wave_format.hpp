// The format the capture asks the audio engine for, and any Windows format description read as
// the plain stream format the conversion works from.
#pragma once

#include <windows.h>
// The SDK headers below build on windows.h.
#include <mmreg.h>

#include <optional>

#include "audio/stream_format.hpp"

namespace sac::windows {

// 32-bit float stereo at 48 kHz, in its extensible form, as OBS's win-wasapi asks a
// process-loopback client for (plugins/win-wasapi/win-wasapi.cpp, InitClient). The
// process-loopback client has no mix format to ask for (GetMixFormat answers E_NOTIMPL:
// microsoft/Windows-classic-samples issues 275 and 343), so the format is given explicitly, as
// Microsoft's ApplicationLoopback sample does; the down-mix and the resampling to the output rate
// are ours.
WAVEFORMATEXTENSIBLE captureFormat();

// What a block in `format` carries. Integer PCM, IEEE float and their extensible forms are read;
// every other encoding has no plain description (the conversion could not read it anyway).
// Windows delivers frames interleaved, always.
std::optional<audio::StreamFormat> streamFormatOf(const WAVEFORMATEX& format);

}  // namespace sac::windows
