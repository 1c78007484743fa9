/*
 * Parks the main thread for good, in day-long sleeps repeated without end.
 */
#include <chrono>
#include <thread>

#include "app/main_thread.hpp"

namespace sac::app {

void serveMainThread() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace sac::app
