// system-audio-capture: the computer's audio output, except the parent application's and our
// own, as mono signed 16-bit little-endian PCM at 24000 Hz on standard output.
#include "app/capture_process.hpp"
#include "capture/capture_backend.hpp"

int main() {
  sac::app::runCaptureProcess(sac::makeSystemBackend());
}
