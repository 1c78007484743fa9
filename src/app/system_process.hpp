// The system's process services the process layer needs: who we are, who started us, and how a
// write to a closed pipe behaves.
#pragma once

#include "capture/capture_backend.hpp"

namespace sac::app {

// The process that started this one, as it is at the time of the call.
ProcessId parentProcessId();
ProcessId ownProcessId();

// Makes a write to a pipe without a reader fail instead of ending the process, where the system
// would otherwise end it.
void ignoreBrokenPipes();

}  // namespace sac::app
