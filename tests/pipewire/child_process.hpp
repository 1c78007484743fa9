// Child processes for the end-to-end tests: spawned in their own process group so that a test can
// end them and everything they started, and never left behind.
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

// Runs a command to completion with no pipes; its exit code, or -1 when it overran `timeout`.
int runToCompletion(const std::vector<std::string>& argv, const Environment& environment,
                    std::chrono::milliseconds timeout);

}  // namespace sac::e2e
