// Which processes descend from which: an application's audio may come from any of its child
// processes (browsers and Electron apps play from a helper process), so excluding an application
// means excluding its whole process tree.
#pragma once

#include <sys/types.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace sac::pw {

// The parent PID from the text of a /proc/PID/stat file, or none when the text is malformed.
// The command name in parentheses may itself hold spaces and parentheses.
std::optional<pid_t> parentFromStat(std::string_view stat);

class ProcessTree {
 public:
  // `procRoot` is the folder that holds one folder per process (/proc; tests give a fake one).
  explicit ProcessTree(std::string procRoot = "/proc");

  // The parent of `pid`, or none when the process is gone or unreadable.
  std::optional<pid_t> parentOf(pid_t pid) const;

  // Whether `pid` is one of `roots` or a descendant of one. A process that has already exited
  // cannot be placed and counts as outside every tree.
  bool isWithin(pid_t pid, const std::set<pid_t>& roots) const;

 private:
  std::string procRoot_;
};

}  // namespace sac::pw
