/*
 * Gets process ids from the system; with SIGPIPE ignored, writing to a closed pipe fails with
 * EPIPE.
 */
#include <unistd.h>

#include <csignal>

#include "app/system_process.hpp"

namespace sac::app {

ProcessId parentProcessId() {
  return ::getppid();
}

ProcessId ownProcessId() {
  return ::getpid();
}

void ignoreBrokenPipes() {
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace sac::app
