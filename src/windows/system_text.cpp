/*
 * Turns an HRESULT into one line of UTF-8 text. describeFailure asks systemMessage first, which
 * fetches the system's wide text and passes it through oneLine and utf8FromWide; if that yields
 * nothing, audioClientCodeName is tried. An empty result is how each helper says it has no text,
 * so a failed lookup or conversion leads to the next choice and not to an error.
 */
#include "windows/system_text.hpp"

#include <audioclient.h>

#include <array>
#include <cstdio>
#include <utility>

namespace sac::windows {

std::string utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  // The first call has no output buffer and only measures. The length is passed explicitly, so
  // `wide` needs no terminator and the count includes none: the string gets exactly the bytes the
  // second call writes.
  const int bytes =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string text(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, text.data(), bytes, nullptr, nullptr);
  return text;
}

std::wstring oneLine(std::wstring_view text) {
  auto isBreak = [](wchar_t c) { return c == L'\r' || c == L'\n'; };
  while (!text.empty() && (isBreak(text.back()) || text.back() == L' ')) text.remove_suffix(1);
  std::wstring line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!isBreak(text[i])) {
      line.push_back(text[i]);
      continue;
    }
    while (i + 1 < text.size() && isBreak(text[i + 1])) ++i;
    // No space is added at the start or after an existing one: "a \r\nb" becomes "a b". Blanks
    // that follow a break are kept, so "a\r\n b" ends up with two.
    if (!line.empty() && line.back() != L' ') line.push_back(L' ');
  }
  return line;
}

std::string systemMessage(HRESULT code) {
  wchar_t* message = nullptr;
  // With ALLOCATE_BUFFER the function stores the address of a buffer of its own in `message`,
  // hence the cast; LocalFree must release it once the text is copied. IGNORE_INSERTS leaves
  // placeholders such as %1 as they are, since no arguments are passed for them.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  if (length == 0 || message == nullptr) return {};
  std::string utf8 = utf8FromWide(oneLine(std::wstring_view(message, length)));
  ::LocalFree(message);
  return utf8;
}

std::string_view audioClientCodeName(HRESULT code) {
// #name takes the macro's argument unexpanded, so the text is the constant's name and not its
// number. The views point at string literals, so a returned name stays valid for the whole run.
#define SAC_AUDIO_CLIENT_CODE(name) std::pair<HRESULT, std::string_view>(name, #name)
  static constexpr std::array names{
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_NOT_INITIALIZED),
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_ALREADY_INITIALIZED),
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_WRONG_ENDPOINT_TYPE),
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_DEVICE_INVALIDATED),
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_NOT_STOPPED),
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_BUFFER_TOO_LARGE),
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_OUT_OF_ORDER),
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_UNSUPPORTED_FORMAT),
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_INVALID_SIZE),
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_DEVICE_IN_USE),
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_BUFFER_OPERATION_PENDING),
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_THREAD_NOT_REGISTERED),
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED),
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_ENDPOINT_CREATE_FAILED),
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_SERVICE_NOT_RUNNING),
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED),
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_EXCLUSIVE_MODE_ONLY),
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_BUFDURATION_PERIOD_NOT_EQUAL),
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_EVENTHANDLE_NOT_SET),
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_INCORRECT_BUFFER_SIZE),
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_BUFFER_SIZE_ERROR),
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_CPUUSAGE_EXCEEDED),
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_BUFFER_ERROR),
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED),
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_INVALID_DEVICE_PERIOD),
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_INVALID_STREAM_FLAG),
      SAC_AUDIO_CLIENT_CODE(AUDCLNT_E_RESOURCES_INVALIDATED),
  };
#undef SAC_AUDIO_CLIENT_CODE
  for (const auto& [value, name] : names) {
    if (value == code) return name;
  }
  return {};
}

std::string describeFailure(std::string_view whatFailed, HRESULT code) {
  std::string explanation = systemMessage(code);
  if (explanation.empty()) explanation = audioClientCodeName(code);
  // "0x", eight digits and the terminator take 11 characters. The cast to unsigned makes a
  // negative HRESULT print as its bit pattern: E_ACCESSDENIED gives 0x80070005.
  char number[16];
  std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(code));
  std::string text(whatFailed);
  text += ": ";
  if (!explanation.empty()) {
    text += explanation;
    text += " (";
    text += number;
    text += ')';
  } else {
    text += number;
  }
  return text;
}

}  // namespace sac::windows
