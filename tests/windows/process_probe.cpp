// The Windows process layer around a backend that plays a part the test names, so the process
// tests can reach every path a parent can see without an audio service:
//   idle      starts, then delivers nothing
//   pattern   starts, then delivers the probe pattern as fast as the reader takes it
//   refused   may not capture
//   fails     cannot start, with a two-line description in several scripts
//   stops     starts, delivers one block, then stops with a description
//   no-output there is nothing to capture
//   parent    prints what the process layer finds as its parent and itself, then exits
//   orphan HANDLE  starts `parent-after HANDLE` as its own child, then exits at once
//   parent-after HANDLE  waits for the event HANDLE, then does what `parent` does
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/capture_process.hpp"
#include "app/standard_streams.hpp"
#include "app/system_process.hpp"
#include "probe_pattern.hpp"

namespace {

using sac::CaptureListener;
using sac::CaptureRequest;
using sac::StartResult;

// Localised wording with accents, a non-Latin script and a character outside the first plane.
constexpr const char* kFailure =
    "Le p\xc3\xa9riph\xc3\xa9rique est introuvable. \xd0\xa3\xd1\x81\xd1\x82\xd1\x80\xd0\xbe"
    "\xd0\xb9\xd1\x81\xd1\x82\xd0\xb2\xd0\xbe \xf0\x9f\x8e\xa7\r\nSecond line";

class ProbeBackend final : public sac::CaptureBackend {
 public:
  explicit ProbeBackend(std::string mode) : mode_(std::move(mode)) {}

  bool mayCapture() override { return mode_ != "refused"; }

  StartResult start(const CaptureRequest&, std::shared_ptr<CaptureListener> listener) override {
    if (mode_ == "fails") return {StartResult::Outcome::failed, kFailure};
    if (mode_ == "no-output") return {StartResult::Outcome::noOutput, {}};
    if (mode_ == "pattern" || mode_ == "stops") {
      std::thread([listener, stops = mode_ == "stops"] {
        const sac::CapturedBlock block{sac::windows::test::probePattern, 24000, std::nullopt,
                                       false};
        do {
          listener->captured(block);
          // The core keeps a bounded queue: a producer far faster than real time would only
          // push its own oldest blocks out.
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        } while (!stops);
        // Late enough for "ready" to be out: a stop is reported after it, never before.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        listener->captureStopped("The device was removed.");
      }).detach();
    }
    return {StartResult::Outcome::started, {}};
  }

 private:
  const std::string mode_;
};

void printParent() {
  const std::string line = "parent=" + std::to_string(sac::app::parentProcessId()) +
                           " own=" + std::to_string(sac::app::ownProcessId()) + "\n";
  sac::app::writeStandardOutput(
      std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
}

HANDLE handleArgument(const char* text) {
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(text, nullptr, 10)));
}

// Starts this program again as `parent-after HANDLE`, sharing our standard handles.
int startOrphan(const char* event) {
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\" parent-after ";
  commandLine += std::wstring(event, event + std::strlen(event));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &started)) {
    return 4;
  }
  return 0;  // the child's handles are left to the system, which closes them as we end
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "parent") {
    printParent();
    return 0;
  }
  if (mode == "orphan" && argc > 2) return startOrphan(argv[2]);
  if (mode == "parent-after" && argc > 2) {
    ::WaitForSingleObject(handleArgument(argv[2]), INFINITE);
    printParent();
    return 0;
  }
  sac::app::runCaptureProcess(std::make_unique<ProbeBackend>(std::string(mode)));
}
