// The ways the process ends. Only the process layer ends the process.
#pragma once

namespace sac::app {

// Exit codes, the parent's whole view of why the process ended.
inline constexpr int exitCodeNormal = 0;  // end of standard input, or stdout gone
inline constexpr int exitCodePermissionMissing = 2;
inline constexpr int exitCodeCaptureFailed = 3;

// Ends the process at once with `code`, from any thread, without waiting for other threads.
[[noreturn]] void endProcess(int code);

}  // namespace sac::app
