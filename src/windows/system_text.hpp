// Failures described in the system's own words, as UTF-8 for the status line.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace sac::windows {

// UTF-16 text (as Windows returns it) as UTF-8. Unpaired surrogates become U+FFFD.
std::string utf8FromWide(std::wstring_view wide);

// `text` as one line: the line breaks and blanks that end it dropped, and each line break inside
// it (CR, LF or a run of them) a single space. A parent reads a status line up to its line feed.
std::wstring oneLine(std::wstring_view text);

// The system's message for `code` in the user's language, as one line (oneLine). Empty when the
// system has no message for it, as for most of the audio client's own codes.
std::string systemMessage(HRESULT code);

// The audio client's documented name for one of its codes (AUDCLNT_E_DEVICE_INVALIDATED ...);
// empty for any other code.
std::string_view audioClientCodeName(HRESULT code);

// "<what failed>: <the system's message> (0x88890004)". Without a system message the audio
// client's name for the code stands in for it, and without that only the code is given.
std::string describeFailure(std::string_view whatFailed, HRESULT code);

}  // namespace sac::windows
