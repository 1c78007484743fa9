#include "app/end_process.hpp"

#include <cstdlib>
#include <mutex>

namespace sac::app {
namespace {

// Held by whichever end comes first, until the process is gone; never destroyed, since threads
// may still reach for it while the process ends.
std::mutex& theEnd() {
  static auto* end = new std::mutex;
  return *end;
}

// Other threads keep running until the very end (the audio thread may be inside a write, the
// backend inside its loop). Running static destructors under them would race, and nothing is
// buffered that a flush could save, so the process ends without them.
[[noreturn]] void exitNow(int code) {
  std::_Exit(code);
}

}  // namespace

void endProcess(int code) {
  theEnd().lock();
  exitNow(code);
}

void endProcessAfter(const std::function<int()>& finalAct) {
  theEnd().lock();
  exitNow(finalAct());
}

}  // namespace sac::app
