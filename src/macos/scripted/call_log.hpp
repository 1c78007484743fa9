// The record of every platform call the capture logic makes: one JSON object per line, appended
// to a file as the call happens. The process may end at any moment through _Exit, so each line
// goes out in a single write before the call returns and nothing is buffered.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace sac::macos::scripted {

// The line for one entry, keys in insertion order: {"call": "stream"} style, ", " and ": " apart.
std::string formatCallLogLine(const nlohmann::ordered_json& entry);

class CallLog {
 public:
  // A log that records nothing.
  CallLog() = default;
  // Opens `path` for appending, creating it if needed; throws std::runtime_error if it cannot.
  explicit CallLog(const std::string& path);
  ~CallLog();
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;

  // Callable from any thread: O_APPEND keeps each line whole.
  void append(const nlohmann::ordered_json& entry) const;

 private:
  int fd_ = -1;
};

}  // namespace sac::macos::scripted
