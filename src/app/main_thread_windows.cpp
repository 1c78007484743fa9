/*
 * Parks the main thread for good in a Sleep without a timeout.
 */
#include <windows.h>

#include "app/main_thread.hpp"

namespace sac::app {

void serveMainThread() {
  for (;;) ::Sleep(INFINITE);
}

}  // namespace sac::app
