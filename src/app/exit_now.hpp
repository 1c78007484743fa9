// Ending the process at once with a code, whatever the other threads are doing.
#pragma once

namespace sac::app {

// Ends the process with `code` without running static destructors, exit handlers or anything
// else in this process: other threads keep running until the very end (the audio thread may be
// inside a write, the backend inside the system's audio stack), and nothing is buffered that a
// flush could save.
[[noreturn]] void exitNow(int code);

}  // namespace sac::app
