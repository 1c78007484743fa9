#include "child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace sac::e2e {
namespace {

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

int decodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

Environment environmentWith(const std::vector<std::string>& drop,
                            const std::vector<std::string>& set) {
  Environment result;
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> replaced = drop;
  for (const auto& entry : set) replaced.push_back(nameOf(entry));
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    if (std::find(replaced.begin(), replaced.end(), nameOf(entry)) == replaced.end()) {
      result.push_back(entry);
    }
  }
  result.insert(result.end(), set.begin(), set.end());
  return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Environment& environment,
                           StdioPlan stdio) {
  // Everything the child needs is prepared before fork: between fork and exec a child of a
  // threaded process may only make async-signal-safe calls.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = environment;
  auto argp = pointers(args);
  auto envp = pointers(env);

  // Close-on-exec everywhere, so no other child inherits our ends: a stray copy of the write end
  // of stdin would keep the capture from ever seeing end-of-file.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  if ((stdio.in == Stdio::pipe && ::pipe2(in, O_CLOEXEC) != 0) ||
      (stdio.out == Stdio::pipe && ::pipe2(out, O_CLOEXEC) != 0) ||
      (stdio.err == Stdio::pipe && ::pipe2(err, O_CLOEXEC) != 0)) {
    throw std::runtime_error("pipe2 failed");
  }
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);

  spawnedAt_ = Clock::now();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::setpgid(0, 0);
    if (!stdio.workingDirectory.empty() && ::chdir(stdio.workingDirectory.c_str()) != 0) {
      ::_exit(126);
    }
    ::dup2(stdio.in == Stdio::pipe ? in[0] : devNull, 0);
    ::dup2(stdio.out == Stdio::pipe ? out[1] : devNull, 1);
    ::dup2(stdio.err == Stdio::pipe ? err[1] : devNull, 2);
    // The test may ignore SIGPIPE; a child starts with the default dispositions.
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  // Also from the parent, so that signalling the group cannot race the child's own setpgid.
  ::setpgid(pid_, pid_);
  ::close(devNull);
  if (stdio.in == Stdio::pipe) {
    ::close(in[0]);
    stdin_ = in[1];
  }
  if (stdio.out == Stdio::pipe) {
    ::close(out[1]);
    stdout_ = out[0];
  }
  if (stdio.err == Stdio::pipe) {
    ::close(err[1]);
    stderr_ = err[0];
  }
}

ChildProcess::~ChildProcess() {
  terminate();
  closeFd(stdin_);
  closeFd(stdout_);
  closeFd(stderr_);
}

void ChildProcess::closeStdin() {
  closeFd(stdin_);
}

std::optional<int> ChildProcess::waitExit(std::chrono::milliseconds timeout) {
  if (exitCode_) return exitCode_;
  const auto deadline = Clock::now() + timeout;
  while (true) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exitedAt_ = Clock::now();
      exitCode_ = decodeStatus(status);
      return exitCode_;
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void ChildProcess::signalGroup(int signal) {
  if (pid_ > 0) ::kill(-pid_, signal);
}

void ChildProcess::terminate() {
  // A child that ended on its own is left alone, with whatever it chose to leave running (the
  // session script leaves its daemons).
  if (pid_ <= 0 || exitCode_) return;
  signalGroup(SIGTERM);
  if (!waitExit(std::chrono::milliseconds(2000))) {
    signalGroup(SIGKILL);
    waitExit(std::chrono::milliseconds(5000));
  }
  // Descendants that outlived the group leader still share its group.
  signalGroup(SIGKILL);
}

int runToCompletion(const std::vector<std::string>& argv, const Environment& environment,
                    std::chrono::milliseconds timeout) {
  ChildProcess child(argv, environment);
  const auto code = child.waitExit(timeout);
  return code ? *code : -1;
}

}  // namespace sac::e2e
