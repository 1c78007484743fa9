// Status lines on standard error and the ways the process ends.
#pragma once

#include <string_view>

namespace sac {

// Exit codes, the parent's whole view of why the process ended.
inline constexpr int exitCodeNormal = 0;  // end of standard input, or stdout gone
inline constexpr int exitCodePermissionMissing = 2;
inline constexpr int exitCodeCaptureFailed = 3;

// Writes `text` and one line feed to standard error in a single write. Callable from any thread.
// Once a final line is out, no further line is written: the caller waits for the process to end.
void reportStatus(std::string_view text);

// Like reportStatus, for an "error:" line after which the caller ends the process. From then on
// every other status line waits for that end, so a parent never reads "ready" after an error.
void reportFinalStatus(std::string_view text);

// Ends the process at once with `code`, from any thread, without waiting for other threads.
[[noreturn]] void endProcess(int code);

}  // namespace sac
