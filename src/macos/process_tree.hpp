// Which processes belong to a process's tree: the process itself and every process that descends
// from it, children, grandchildren and on, as one reading of the system's process table shows.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_set>

#include "macos/screen_capture_platform.hpp"

namespace sac::macos {

// `root` is always in the tree, even when the table does not list it (it may have just ended).
// A table whose parent links form a loop (the kernel's own process is its own parent) ends the
// walk where it comes back.
std::unordered_set<std::int32_t> processTreeOf(std::int32_t root,
                                               std::span<const RunningProcess> processes);

}  // namespace sac::macos
