// Which processes belong together: an application's audio may come from any of its child
// processes (browsers and Electron apps play from a helper process), so excluding an application
// means excluding its whole process tree, and what else the kernel records as the application's
// (its session, its process group, its control group) when the application owns them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace sac::pw {

// What a /proc/PID/stat file says about where a process belongs.
struct ProcessStat {
  pid_t parent = 0;
  pid_t group = 0;  // process group
  pid_t session = 0;
  bool operator==(const ProcessStat&) const = default;
};

// The fields above from the text of a /proc/PID/stat file, or none when the text is malformed.
// The command name in parentheses may itself hold spaces and parentheses.
std::optional<ProcessStat> statFromText(std::string_view stat);
// Only the parent, as statFromText reads it.
std::optional<pid_t> parentFromStat(std::string_view stat);

// Where a process stands against a set of trees. `unknown` when it, or an ancestor on the way up,
// still runs but its entry cannot be read (/proc not mounted, emptied, or hidden from us): then it
// may belong to any tree.
enum class Placement { outside, within, unknown };

// Whether a process with this PID runs (a zombie included), asked of the kernel, not of /proc.
bool processExists(pid_t pid);

class ProcessTree {
 public:
  using Exists = std::function<bool(pid_t)>;

  // `procRoot` is the folder that holds one folder per process (/proc; tests give a fake one),
  // and `exists` tells whether a process runs where that folder has nothing to say.
  explicit ProcessTree(std::string procRoot = "/proc", Exists exists = processExists);

  // What the stat file of `pid` says, or none when the process is gone or unreadable.
  std::optional<ProcessStat> statOf(pid_t pid) const;
  // The parent of `pid`, or none when the process is gone or unreadable.
  std::optional<pid_t> parentOf(pid_t pid) const;
  // The control groups of `pid` as its /proc/PID/cgroup file lists them (one line per
  // hierarchy), or none when the process is gone or unreadable.
  std::optional<std::string> controlGroupsOf(pid_t pid) const;
  // Whether `pid` runs while its stat file cannot be read: asked after a read came back empty,
  // to tell a process that cannot be seen from one that has simply exited.
  bool unreadable(pid_t pid) const;

  // Whether `pid` is one of `roots` or a descendant of one. A process that has already exited
  // cannot be placed and counts as outside every tree; one that runs unseen is `unknown`.
  Placement placeOf(pid_t pid, const std::set<pid_t>& roots) const;

 private:
  std::optional<std::string> read(pid_t pid, const char* file) const;

  std::string procRoot_;
  Exists exists_;
};

}  // namespace sac::pw
