#include "app/status.hpp"

#include <cstdlib>
#include <string>

#include "app/standard_streams.hpp"

namespace sac {

void reportStatus(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  writeStandardError(std::as_bytes(std::span(line)));
}

void endProcess(int code) {
  // Other threads keep running until the very end (the audio queue may be inside a write, the
  // backend inside its loop). Running static destructors under them would race, and nothing is
  // buffered that a flush could save, so the process ends without them.
  std::_Exit(code);
}

}  // namespace sac
