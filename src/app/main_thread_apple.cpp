#include <CoreFoundation/CoreFoundation.h>
#include <dispatch/dispatch.h>

#include "app/main_thread.hpp"

namespace sac::app {

void serveMainThread() {
  // A run loop on the main thread serves both what Apple's frameworks deliver through it (the
  // display reconfiguration callbacks among them) and the main dispatch queue
  // (dispatch/dispatch_get_main_queue names it as one of the three ways to run that queue).
  CFRunLoopRun();
  // It returns only once it has nothing left to wait for; the main queue is then served alone.
  dispatch_main();
}

}  // namespace sac::app
