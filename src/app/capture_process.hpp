// The process itself: the start-up order, the lifetime rule on standard input, and then nothing
// but reacting to the capture until some thread ends the process.
#pragma once

#include <memory>

#include "capture/capture_backend.hpp"

namespace sac::app {

// Blocks in reads of standard input, discarding the bytes; ends the process with code 0 at
// end-of-file. Never returns.
[[noreturn]] void watchStdin();

// Runs the capture process on `backend`. Never returns: everything it creates lives until the
// process ends.
[[noreturn]] void runCaptureProcess(std::unique_ptr<CaptureBackend> backend);

}  // namespace sac::app
