// The system's process table on a Mac: every process with its parent.
#pragma once

#include <optional>
#include <vector>

#include "macos/screen_capture_platform.hpp"

namespace sac::macos::apple {

// None when the table cannot be read.
std::optional<std::vector<RunningProcess>> readProcessTable();

}  // namespace sac::macos::apple
