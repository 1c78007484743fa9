/*
 * Ends the process through std::_Exit, which skips atexit handlers and static destructors.
 */
#include <cstdlib>

#include "app/exit_now.hpp"

namespace sac::app {

void exitNow(int code) {
  std::_Exit(code);
}

}  // namespace sac::app
