// Child processes for the end-to-end tests: spawned in their own process group so that a test can
// end them and everything they started, and never left behind; or detached, for players that must
// be no descendant of the capture's parent.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace sac::e2e {

using Environment = std::vector<std::string>;  // "NAME=value" entries
using Clock = std::chrono::steady_clock;

// This process's environment with `drop` removed and `set` ("NAME=value") put in place.
Environment environmentWith(const std::vector<std::string>& drop,
                            const std::vector<std::string>& set);

enum class Stdio { nullDevice, pipe };

struct StdioPlan {
  Stdio in = Stdio::nullDevice;
  Stdio out = Stdio::nullDevice;
  Stdio err = Stdio::nullDevice;
  std::string workingDirectory = {};  // empty: this process's
};

class ChildProcess {
 public:
  // argv[0] is the program's path, and stays the child's argv[0].
  ChildProcess(const std::vector<std::string>& argv, const Environment& environment,
               StdioPlan stdio = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  Clock::time_point spawnedAt() const { return spawnedAt_; }
  // Our ends of the pipes, or -1. The caller may take ownership by setting them to -1.
  int& stdinFd() { return stdin_; }
  int& stdoutFd() { return stdout_; }
  int& stderrFd() { return stderr_; }
  void closeStdin();

  // Exit code, 128 + signal number when killed, or nothing when it did not end in time.
  std::optional<int> waitExit(std::chrono::milliseconds timeout);
  std::optional<int> exitCode() const { return exitCode_; }
  Clock::time_point exitedAt() const { return exitedAt_; }
  // SIGTERM to the whole group, SIGKILL after a short grace; reaps the child.
  void terminate();
  void signalGroup(int signal);

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  Clock::time_point spawnedAt_;
  Clock::time_point exitedAt_;
  std::optional<int> exitCode_;
};

// A process started outside this process's tree: an intermediate child calls setsid, forks it
// and exits at once, so it is reparented and no ancestor of it is this process (or the capture's
// parent, when that is this process). It leads its own process group, through which it is ended;
// it is never waited for, so it reports no exit code.
class DetachedProcess {
 public:
  // Standard streams on /dev/null; throws when the program cannot be started.
  DetachedProcess(const std::vector<std::string>& argv, const Environment& environment);
  ~DetachedProcess();
  DetachedProcess(const DetachedProcess&) = delete;
  DetachedProcess& operator=(const DetachedProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Neither ended nor replaced by another process under the same PID.
  bool running() const;
  // SIGTERM to its group, SIGKILL after a short grace.
  void terminate();

 private:
  pid_t pid_ = -1;
  unsigned long long startTime_ = 0;  // from /proc: tells this process from a later one
};

// Runs a command to completion with no pipes; its exit code, or -1 when it overran `timeout`.
int runToCompletion(const std::vector<std::string>& argv, const Environment& environment,
                    std::chrono::milliseconds timeout);

}  // namespace sac::e2e
