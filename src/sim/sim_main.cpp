// system-audio-capture-sim SCENARIO.json [CALL_LOG]
//
// The capture process on a scripted platform, for tests: the same lifetime, status lines, sink,
// conversion and set-up as the product, with every platform answer taken from the scenario and
// every platform call recorded in the optional call log. A harness error (wrong arguments, an
// unreadable or malformed scenario, a call log that cannot be opened) ends it with code 64
// before any capture logic runs, so it cannot be mistaken for one of the product's exits.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "app/capture_process.hpp"
#include "sim/call_log.hpp"
#include "sim/scenario.hpp"
#include "sim/scripted_platform.hpp"

namespace {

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
  std::shared_ptr<const sac::sim::Scenario> scenario;
  std::shared_ptr<const sac::sim::CallLog> log;
  try {
    scenario = std::make_shared<const sac::sim::Scenario>(
        sac::sim::loadScenario(argv[1], {::getppid(), ::getpid()}));
    log = argc == 3 ? std::make_shared<const sac::sim::CallLog>(argv[2])
                    : std::make_shared<const sac::sim::CallLog>();
  } catch (const std::exception& error) {
    return harnessError(error.what());
  }
  sac::runCaptureProcess(std::make_shared<sac::sim::ScriptedPlatform>(scenario, log));
}
