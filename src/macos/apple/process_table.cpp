#include "macos/apple/process_table.hpp"

#include <sys/sysctl.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace sac::macos::apple {

// The BSD process list, as Apple's Technical Q&A QA1123 ("Getting List of All Processes on Mac
// OS X") reads it: sysctl with CTL_KERN, KERN_PROC, KERN_PROC_ALL, first for the size, then for
// the entries; processes started in between may need a larger area, so that is tried again. Any
// user may read it; each entry's kp_proc.p_pid and kp_eproc.e_ppid give the process and its
// parent.
std::optional<std::vector<RunningProcess>> readProcessTable() {
  int name[] = {CTL_KERN, KERN_PROC, KERN_PROC_ALL, 0};
  constexpr u_int nameLength = sizeof name / sizeof name[0];
  std::vector<kinfo_proc> entries;
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::size_t size = 0;
    if (sysctl(name, nameLength, nullptr, &size, nullptr, 0) != 0) return std::nullopt;
    // Room for the processes that start between the two calls.
    entries.resize(size / sizeof(kinfo_proc) + 16);
    size = entries.size() * sizeof(kinfo_proc);
    if (sysctl(name, nameLength, entries.data(), &size, nullptr, 0) == 0) {
      entries.resize(size / sizeof(kinfo_proc));
      std::vector<RunningProcess> processes;
      processes.reserve(entries.size());
      for (const kinfo_proc& entry : entries) {
        processes.push_back({entry.kp_proc.p_pid, entry.kp_eproc.e_ppid});
      }
      return processes;
    }
    if (errno != ENOMEM) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace sac::macos::apple
