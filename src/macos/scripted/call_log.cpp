/*
 * Turns a JSON entry into one line of text and appends it to a file descriptor with no buffer in
 * between. The line is built whole before the first write. A descriptor of -1 marks a log that
 * records nothing, and both append and the destructor check for it.
 */
#include "macos/scripted/call_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace sac::macos::scripted {
namespace {

// Walks containers itself because a plain dump() puts no space after commas and colons; keys and
// scalars still use dump() for quoting and escaping. {"a":[1,2]} comes out as {"a": [1, 2]}.
void appendValue(std::string& line, const nlohmann::ordered_json& value) {
  if (value.is_object()) {
    line += '{';
    const char* separator = "";
    for (const auto& [key, item] : value.items()) {
      line += separator;
      line += nlohmann::ordered_json(key).dump();
      line += ": ";
      appendValue(line, item);
      separator = ", ";
    }
    line += '}';
  } else if (value.is_array()) {
    line += '[';
    const char* separator = "";
    for (const auto& item : value) {
      line += separator;
      appendValue(line, item);
      separator = ", ";
    }
    line += ']';
  } else {
    line += value.dump();
  }
}

}  // namespace

std::string formatCallLogLine(const nlohmann::ordered_json& entry) {
  std::string line;
  appendValue(line, entry);
  line += '\n';
  return line;
}

CallLog::CallLog(const std::string& path)
    : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {
  if (fd_ < 0) {
    throw std::runtime_error("cannot open call log " + path + ": " + std::strerror(errno));
  }
}

CallLog::~CallLog() {
  if (fd_ >= 0) ::close(fd_);
}

void CallLog::append(const nlohmann::ordered_json& entry) const {
  if (fd_ < 0) return;
  const std::string line = formatCallLogLine(entry);
  const char* data = line.data();
  std::size_t left = line.size();
  // A regular file takes the line in one write; the loop only covers interruptions.
  while (left > 0) {
    const ssize_t written = ::write(fd_, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      // Any other error drops the rest of the line without telling the caller.
      return;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace sac::macos::scripted
