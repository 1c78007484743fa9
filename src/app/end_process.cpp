#include "app/end_process.hpp"

#include <cstdlib>

namespace sac::app {

void endProcess(int code) {
  // Other threads keep running until the very end (the audio thread may be inside a write, the
  // backend inside its loop). Running static destructors under them would race, and nothing is
  // buffered that a flush could save, so the process ends without them.
  std::_Exit(code);
}

}  // namespace sac::app
