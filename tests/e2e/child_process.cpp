#include "child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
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

// False when the writer closed the pipe before `size` bytes came.
bool readFully(int fd, void* into, std::size_t size) {
  auto* bytes = static_cast<char*>(into);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

struct ProcessStat {
  char state = '?';
  unsigned long long startTime = 0;
};

std::optional<ProcessStat> readProcessStat(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(file, text);
  // The command name may hold spaces and parentheses; the fields after the last ')' are plain.
  const auto nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(nameEnd + 1));
  ProcessStat stat;
  fields >> stat.state;
  std::string skipped;
  for (int field = 4; field < 22; ++field) fields >> skipped;
  fields >> stat.startTime;
  if (!fields) return std::nullopt;
  return stat;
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

DetachedProcess::DetachedProcess(const std::vector<std::string>& argv,
                                 const Environment& environment) {
  std::vector<std::string> args = argv;
  std::vector<std::string> env = environment;
  auto argp = pointers(args);
  auto envp = pointers(env);

  // The player reports its PID through this pipe, then its exec error if any; close-on-exec
  // turns a successful exec into end-of-file.
  int report[2] = {-1, -1};
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);

  const pid_t intermediate = ::fork();
  if (intermediate < 0) throw std::runtime_error("fork failed");
  if (intermediate == 0) {
    const pid_t player = ::fork();
    if (player == 0) {
      // Its own session and group: nothing we signal as a group reaches it by accident, and its
      // group is how it is ended.
      ::setsid();
      ::dup2(devNull, 0);
      ::dup2(devNull, 1);
      ::dup2(devNull, 2);
      ::signal(SIGPIPE, SIG_DFL);
      const pid_t self = ::getpid();
      [[maybe_unused]] auto ignored = ::write(report[1], &self, sizeof self);
      ::execve(argp[0], argp.data(), envp.data());
      const int error = errno;
      ignored = ::write(report[1], &error, sizeof error);
      ::_exit(127);
    }
    // Exiting at once hands the player to the system's reaper: it is no descendant of ours.
    ::_exit(player < 0 ? 1 : 0);
  }
  ::close(report[1]);
  ::close(devNull);
  int status = 0;
  while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
  }
  pid_t player = -1;
  const bool started = readFully(report[0], &player, sizeof player);
  int execError = 0;
  const bool execFailed = started && readFully(report[0], &execError, sizeof execError);
  ::close(report[0]);
  if (!started) throw std::runtime_error("could not start " + argv.at(0));
  if (execFailed) {
    throw std::runtime_error("cannot run " + argv.at(0) + ": " + std::strerror(execError));
  }
  pid_ = player;
  // A player that already ended and was reaped leaves no record: it is then simply not running.
  if (const auto stat = readProcessStat(pid_)) startTime_ = stat->startTime;
}

DetachedProcess::~DetachedProcess() {
  terminate();
}

bool DetachedProcess::running() const {
  if (pid_ <= 0 || startTime_ == 0) return false;
  const auto stat = readProcessStat(pid_);
  // An exited player stays a zombie until the system's reaper gets to it.
  return stat && stat->startTime == startTime_ && stat->state != 'Z' && stat->state != 'X';
}

void DetachedProcess::terminate() {
  auto endedWithin = [this](std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (running()) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  };
  if (!running()) return;
  ::kill(-pid_, SIGTERM);
  if (!endedWithin(std::chrono::milliseconds(2000))) {
    ::kill(-pid_, SIGKILL);
    endedWithin(std::chrono::milliseconds(5000));
  }
}

int runToCompletion(const std::vector<std::string>& argv, const Environment& environment,
                    std::chrono::milliseconds timeout) {
  ChildProcess child(argv, environment);
  const auto code = child.waitExit(timeout);
  return code ? *code : -1;
}

}  // namespace sac::e2e
