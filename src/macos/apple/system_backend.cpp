// On a Mac the product captures through ScreenCaptureKit, driven by the macOS set-up logic.
#include <memory>

#include "capture/capture_backend.hpp"
#include "macos/apple/apple_platform.hpp"
#include "macos/screen_capture_backend.hpp"

namespace sac {

std::unique_ptr<CaptureBackend> makeSystemBackend() {
  return std::make_unique<macos::ScreenCaptureBackend>(macos::apple::makeApplePlatform());
}

}  // namespace sac
