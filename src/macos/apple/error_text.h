// A platform error as the macOS logic sees it.
#pragma once

#import <Foundation/Foundation.h>

#include "macos/screen_capture_platform.hpp"

namespace sac::macos::apple {

// The error's localized description as UTF-8, exactly as the framework wrote it: it may be empty
// or span several lines, and the parent is shown it unaltered.
Error errorFrom(NSError* error);

}  // namespace sac::macos::apple
