#include "app/end_process.hpp"

#include <mutex>

#include "app/exit_now.hpp"

namespace sac::app {
namespace {

// Held by whichever end comes first, until the process is gone; never destroyed, since threads
// may still reach for it while the process ends.
std::mutex& theEnd() {
  static auto* end = new std::mutex;
  return *end;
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
