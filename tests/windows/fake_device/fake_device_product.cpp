// system-audio-capture-fake-device SCRIPT
//
// The product (process layer, capture core, the Windows backend and its activation) on the
// scripted process-loopback device of fake_device.hpp instead of the system's, for tests where
// Windows has no audio. A harness error (wrong arguments, a script it cannot read) ends it with
// code 64 before any capture logic runs, so it cannot be mistaken for one of the product's exits.
#include <cstdio>
#include <memory>

#include "app/capture_process.hpp"
#include "fake_device.hpp"
#include "windows/process_loopback_backend.hpp"

int main(int argc, char** argv) {
  constexpr int exitCodeHarnessError = 64;
  const auto script = argc == 2 ? sac::windows::fake::parseScript(argv[1]) : std::nullopt;
  if (!script) {
    std::fprintf(stderr, "usage: system-audio-capture-fake-device SCRIPT\n");
    return exitCodeHarnessError;
  }
  sac::app::runCaptureProcess(std::make_unique<sac::windows::ProcessLoopbackBackend>(
      sac::windows::fake::Activation(*script)));
}
