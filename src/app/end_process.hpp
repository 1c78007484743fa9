// The ways the process ends. Only the process layer ends the process.
#pragma once

#include <functional>

namespace sac::app {

// Exit codes, the parent's whole view of why the process ended.
inline constexpr int exitCodeNormal = 0;  // end of standard input, or stdout gone
inline constexpr int exitCodePermissionMissing = 2;
inline constexpr int exitCodeCaptureFailed = 3;

// Ends the process at once with `code`, from any thread, without waiting for other threads;
// unless a final act (below) has begun: then it waits for that act's end instead, whose code wins.
[[noreturn]] void endProcess(int code);

// Ends the process after `finalAct` (which writes the final status line and returns the exit
// code). From the moment it starts, every other end waits for it: a parent that reads an error
// line always gets that line's code, even if standard input closes while the line is written.
[[noreturn]] void endProcessAfter(const std::function<int()>& finalAct);

}  // namespace sac::app
