// The macOS capture platform on Apple's frameworks: ScreenCaptureKit for the content, the stream
// and its callbacks, CoreGraphics for the permission, CoreMedia for the sample buffers, dispatch
// for the queue the buffers arrive on.
#pragma once

#include <memory>

#include "macos/screen_capture_platform.hpp"

namespace sac::macos::apple {

std::shared_ptr<ScreenCapturePlatform> makeApplePlatform();

}  // namespace sac::macos::apple
