#include "app/capture_process.hpp"

#include <memory>
#include <thread>

#include "app/end_process.hpp"
#include "app/main_thread.hpp"
#include "app/process_host.hpp"
#include "app/standard_streams.hpp"
#include "app/system_process.hpp"
#include "capture/capture_setup.hpp"
#include "capture/timeline_writer.hpp"

namespace sac::app {

void watchStdin() {
  while (readStandardInput() == StandardInputRead::bytes) {
  }
  endProcess(exitCodeNormal);
}

void runCaptureProcess(std::unique_ptr<CaptureBackend> backend) {
  // A write to a pipe without a reader must fail, not kill us: the host ends with code 0 on it.
  ignoreBrokenPipes();
  // From here on the end of standard input ends the process, whatever the set-up has reached.
  std::thread(watchStdin).detach();
  // Owned here for the life of the process: this function never returns, and the process ends
  // through endProcess while other threads may still use them.
  ProcessHost host;
  auto listener = std::make_shared<TimelineWriter>(host);
  const ProcessId parent = parentProcessId();
  std::thread([&backend, &host, listener, parent] {
    setUpCapture(*backend, host, listener, parent);
  }).detach();
  serveMainThread();
}

}  // namespace sac::app
