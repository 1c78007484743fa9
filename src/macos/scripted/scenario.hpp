// A script for the simulated platform: what each platform call answers, and which sample buffers
// and stop notice arrive once the capture runs. Read from JSON; anything malformed is rejected
// before the capture logic starts, so a test never runs against a half-understood script.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "macos/screen_capture_platform.hpp"

namespace sac::macos::scripted {

// A malformed scenario: what is wrong and where.
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The content query's outcome. With an error set the error wins; with neither an error nor
// content the completion brings nothing at all; `neverAnswers` and the completion never comes.
struct ContentScript {
  std::optional<std::string> error;
  std::shared_ptr<const ShareableContent> content;
  // Parallel to content->applications: whether the application has a window on screen. A query
  // for on-screen windows only leaves out those without one.
  std::vector<bool> windowOnScreen;
  bool neverAnswers = false;
};

// How the output registration goes.
struct AddStreamOutputScript {
  enum class Outcome { ok, error, errorWithoutObject };
  Outcome outcome = Outcome::ok;
  std::string errorDescription;
};

// The bytes of one entry of a buffer list: the exact bytes, or none with a claimed size.
struct BufferBytes {
  std::optional<std::vector<std::uint8_t>> bytes;
  std::uint32_t byteSizeWithoutData = 0;
};

struct BufferEvent {
  std::int32_t type = 1;
  bool valid = true;
  // Null: the sample buffer has no format description.
  std::shared_ptr<const AudioFormatDescription> format;
  std::int64_t frames = 0;
  OSStatus sizeQueryStatus = noErr;
  OSStatus listQueryStatus = noErr;
  std::vector<BufferBytes> buffers;
};

struct SleepEvent {
  std::int64_t milliseconds = 0;
};

struct StopEvent {
  std::string description;
};

// The display leaves the system's list of active displays.
struct DisplayRemovalEvent {
  std::uint32_t displayID = 0;
};

using Event = std::variant<BufferEvent, SleepEvent, StopEvent, DisplayRemovalEvent>;

// How the start goes: it runs, fails with an error, or never answers.
struct StartCaptureScript {
  enum class Outcome { ok, error, neverAnswers };
  Outcome outcome = Outcome::ok;
  std::string errorDescription;
};

struct Scenario {
  // Successive permission answers; the last one repeats. Never empty.
  std::vector<bool> permission{true};
  ContentScript content;
  AddStreamOutputScript addStreamOutput;
  StartCaptureScript startCapture;
  // The system's process table; none when it cannot be read.
  std::optional<std::vector<RunningProcess>> processes = std::vector<RunningProcess>{};
  std::vector<Event> events;
};

// The process identifiers that "parent" and "self" stand for.
struct ProcessIdentity {
  pid_t parent = 0;
  pid_t self = 0;
};

// Throws ScenarioError for malformed JSON, a wrong type, an unknown value or bad hex.
Scenario parseScenario(const std::string& json, const ProcessIdentity& identity);

// Reads and parses a scenario file; throws ScenarioError, also when the file cannot be read.
Scenario loadScenario(const std::string& path, const ProcessIdentity& identity);

}  // namespace sac::macos::scripted
