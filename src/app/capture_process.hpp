// The process itself: the start-up order, the lifetime rule on standard input, and then nothing
// but reacting to the platform until some thread ends the process.
#pragma once

#include <memory>

namespace sac {

class CapturePlatform;

// Blocks in reads of standard input, discarding the bytes; ends the process with code 0 at
// end-of-file. Never returns.
[[noreturn]] void watchStdin();

// Runs the capture process on `platform`. Never returns.
[[noreturn]] void runCaptureProcess(std::shared_ptr<CapturePlatform> platform);

}  // namespace sac
