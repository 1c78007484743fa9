#include "capture/capture_setup.hpp"

#include <utility>

#include "capture/output_format.hpp"

namespace sac {
namespace {

EndReason failureReason(CaptureBackend& backend) {
  return backend.mayCapture() ? EndReason::captureFailed : EndReason::permissionMissing;
}

}  // namespace

void setUpCapture(CaptureBackend& backend, CaptureHost& host,
                  std::shared_ptr<CaptureListener> listener,
                  std::optional<ProcessId> excludedProcessTree) {
  if (!backend.mayCapture()) {
    host.end(CaptureEnd::of(EndReason::permissionMissing));
    return;
  }

  const CaptureRequest request{excludedProcessTree, outputSampleRate};
  StartResult result = backend.start(request, std::move(listener));
  switch (result.outcome) {
    case StartResult::Outcome::started:
      host.ready();
      return;
    case StartResult::Outcome::noOutput:
      host.end(CaptureEnd::of(EndReason::noOutput));
      return;
    case StartResult::Outcome::failed: {
      // Two checks: the first decides what the parent reads, the second, made by the host once
      // that line is out, how the process ends. The backend lives as long as the process.
      CaptureEnd end;
      end.reported = failureReason(backend);
      end.description = std::move(result.description);
      end.exitReason = [&backend] { return failureReason(backend); };
      host.end(end);
      return;
    }
  }
}

}  // namespace sac
