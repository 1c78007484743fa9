// system-audio-capture-sim SCENARIO.json [CALL_LOG]
//
// The capture process with the macOS backend on a scripted platform, for tests: the same
// lifetime, status lines, conversion and set-up as the product, with every platform answer taken
// from the scenario and every platform call recorded in the optional call log. A harness error
// (wrong arguments, an unreadable or malformed scenario, a call log that cannot be opened) ends it
// with code 64 before any capture logic runs, so it cannot be mistaken for one of the product's
// exits.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "app/capture_process.hpp"
#include "app/system_process.hpp"
#include "macos/screen_capture_backend.hpp"
#include "macos/scripted/call_log.hpp"
#include "macos/scripted/scenario.hpp"
#include "macos/scripted/scripted_platform.hpp"

namespace {

namespace scripted = sac::macos::scripted;

constexpr int exitCodeHarnessError = 64;  // EX_USAGE

int harnessError(const std::string& message) {
  std::fprintf(stderr, "system-audio-capture-sim: %s\n", message.c_str());
  return exitCodeHarnessError;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    return harnessError("usage: system-audio-capture-sim SCENARIO.json [CALL_LOG]");
  }
  std::shared_ptr<const scripted::Scenario> scenario;
  std::shared_ptr<const scripted::CallLog> log;
  try {
    scenario = std::make_shared<const scripted::Scenario>(
        scripted::loadScenario(argv[1], {static_cast<pid_t>(sac::app::parentProcessId()),
                                         static_cast<pid_t>(sac::app::ownProcessId())}));
    log = argc == 3 ? std::make_shared<const scripted::CallLog>(argv[2])
                    : std::make_shared<const scripted::CallLog>();
  } catch (const std::exception& error) {
    return harnessError(error.what());
  }
  sac::app::runCaptureProcess(std::make_unique<sac::macos::ScreenCaptureBackend>(
      std::make_shared<scripted::ScriptedPlatform>(scenario, log)));
}
