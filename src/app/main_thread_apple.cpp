#include <dispatch/dispatch.h>

#include "app/main_thread.hpp"

namespace sac::app {

void serveMainThread() {
  // Apple's frameworks may deliver work on the main queue; only a main thread that runs the
  // main dispatch loop serves it.
  dispatch_main();
}

}  // namespace sac::app
