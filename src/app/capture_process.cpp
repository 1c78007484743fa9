#include "app/capture_process.hpp"

#include <csignal>
#include <memory>
#include <thread>
#include <unistd.h>
#include <utility>

#include "app/globals.hpp"
#include "app/standard_streams.hpp"
#include "app/status.hpp"
#include "capture/audio_pipe.hpp"
#include "capture/platform.hpp"
#include "capture/start_audio_capture.hpp"

namespace sac {

void watchStdin() {
  while (readStandardInput() == StandardInputRead::bytes) {
  }
  endProcess(exitCodeNormal);
}

void runCaptureProcess(std::shared_ptr<CapturePlatform> platform) {
  outputSampleRate = 24000;
  // A write to a pipe without a reader must fail, not kill us: the sink ends with code 0 on it.
  std::signal(SIGPIPE, SIG_IGN);
  // From here on the end of standard input ends the process, whatever the set-up has reached.
  std::thread(watchStdin).detach();
  pipe = std::make_shared<AudioPipe>();
  activeStream = nullptr;
  // The platform serves the stream until the process ends, so it is never released.
  static std::shared_ptr<CapturePlatform> heldPlatform;
  heldPlatform = std::move(platform);
  std::thread([] { startAudioCapture(*heldPlatform); }).detach();
  // The main thread has no work of its own from here on; every end goes through endProcess.
  for (;;) ::pause();
}

}  // namespace sac
