// The capture set-up every system shares: may we capture, start, then "ready" or the end.
#pragma once

#include <memory>
#include <optional>

#include "capture/capture_backend.hpp"
#include "capture/capture_host.hpp"

namespace sac {

// Runs the whole set-up on the calling thread. Returns after host.ready() once the capture runs,
// or after host.end() when it cannot (in the product end() does not return).
//  - Permission missing at first: ends with permissionMissing; nothing is started.
//  - No output to capture: ends with noOutput directly; the permission is not asked again.
//  - Any other failure to start: the status line follows one fresh permission check and the exit
//    code a second one, so a failure that meets a missing permission is reported as one.
void setUpCapture(CaptureBackend& backend, CaptureHost& host,
                  std::shared_ptr<CaptureListener> listener,
                  std::optional<ProcessId> excludedProcessTree);

}  // namespace sac
