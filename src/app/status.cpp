#include "app/status.hpp"

#include <cstdlib>
#include <mutex>
#include <string>

#include "app/standard_streams.hpp"

namespace sac {

namespace {

// Orders the status lines of concurrent threads: a stop notice may arrive while the set-up is
// about to report "ready". Taken only by the threads that report, never by the audio path.
std::mutex& statusOrder() {
  static auto* order = new std::mutex;  // never destroyed: threads may still report at the end
  return *order;
}

void writeLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  writeStandardError(std::as_bytes(std::span(line)));
}

}  // namespace

void reportStatus(std::string_view text) {
  std::lock_guard lock(statusOrder());
  writeLine(text);
}

void reportFinalStatus(std::string_view text) {
  // Kept locked for good: the process ends before anybody else may report.
  statusOrder().lock();
  writeLine(text);
}

void endProcess(int code) {
  // Other threads keep running until the very end (the audio queue may be inside a write, the
  // backend inside its loop). Running static destructors under them would race, and nothing is
  // buffered that a flush could save, so the process ends without them.
  std::_Exit(code);
}

}  // namespace sac
