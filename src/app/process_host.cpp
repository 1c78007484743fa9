#include "app/process_host.hpp"

#include <string>
#include <string_view>

#include "app/end_process.hpp"
#include "app/standard_streams.hpp"

namespace sac::app {
namespace {

// The text and its line feed in a single write.
void writeStatusLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  writeStandardError(std::as_bytes(std::span(line)));
}

std::string statusLine(EndReason reason, const std::string& description) {
  switch (reason) {
    case EndReason::permissionMissing:
      return "error:permission";
    case EndReason::noOutput:
      return noOutputStatus;
    case EndReason::captureFailed:
      break;
  }
  // The system's words, unaltered: no trimming, no escaping, possibly empty or several lines.
  return "error:" + description;
}

int exitCode(EndReason reason) {
  return reason == EndReason::permissionMissing ? exitCodePermissionMissing : exitCodeCaptureFailed;
}

}  // namespace

void ProcessHost::writePcm(std::span<const std::uint8_t> pcm) {
  if (!writeStandardOutput(pcm)) endProcess(exitCodeNormal);
}

void ProcessHost::ready() {
  std::lock_guard lock(statusOrder_);
  writeStatusLine("ready");
}

void ProcessHost::end(const CaptureEnd& end) {
  // Kept locked for good: the process ends before anybody else may report.
  statusOrder_.lock();
  endProcessAfter([&end] {
    writeStatusLine(statusLine(end.reported, end.description));
    // Decided only now that the line is out: it may ask the system once more.
    return exitCode(end.exitReason());
  });
}

}  // namespace sac::app
