#include "sim_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace sac::test {
namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  int read = -1;
  int write = -1;
};

// Both ends close on exec: a child must hold no pipe end but its own three, or it would keep
// another child's standard input from ever reaching end-of-file.
Pipe makePipe() {
  int fds[2];
#if defined(__linux__)
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
#else
  // macOS has no pipe2. The tests spawn from one thread, so no child starts between the calls.
  if (::pipe(fds) != 0) throw std::runtime_error(std::strerror(errno));
  for (const int fd : fds) {
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
  }
#endif
  return {fds[0], fds[1]};
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Makes a pipe end non-blocking. The flag lives on the pipe end's file description, which the
// child shares after dup2, as it would share one its real parent made non-blocking.
void setNonBlocking(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

// Fills a pipe until it holds no more; returns how many bytes went in.
std::size_t fillPipe(int writeEnd) {
  setNonBlocking(writeEnd, true);
  const std::string filler(4096, '#');
  std::size_t total = 0;
  for (;;) {
    const ssize_t written = ::write(writeEnd, filler.data(), filler.size());
    if (written > 0) {
      total += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  setNonBlocking(writeEnd, false);
  return total;
}

// The number of write(2) as /proc shows it for the simulated build: the host's, when it runs
// under an emulator.
#if defined(SAC_SIM_SYSCALL_WRITE)
constexpr long kSimWrite = SAC_SIM_SYSCALL_WRITE;
#else
constexpr long kSimWrite = SYS_write;
#endif

// Whether a line of /proc/PID/task/TID/syscall shows a thread inside write(2, ...).
bool isWritingStderr(const std::string& syscallLine) {
  long number = -1;
  unsigned long fd = 0;
  if (std::sscanf(syscallLine.c_str(), "%ld 0x%lx", &number, &fd) != 2) return false;
  return number == kSimWrite && fd == STDERR_FILENO;
}

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& arguments, SpawnOptions options) {
  Pipe input = makePipe();
  Pipe output = makePipe();
  Pipe error = makePipe();
  if (options.nonBlockingStdin) setNonBlocking(input.read, true);
  if (options.nonBlockingStdout) setNonBlocking(output.write, true);
  if (options.stderrFull) stderrFiller_ = fillPipe(error.write);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input.read, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, error.write, STDERR_FILENO);

  std::vector<std::string> argv{SAC_SIM_COMMAND};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> rawArgv;
  for (std::string& argument : argv) rawArgv.push_back(argument.data());
  rawArgv.push_back(nullptr);

  // The test ignores SIGPIPE (a write to a child that has gone must fail, not kill the test);
  // the child starts with the default disposition, as under an ordinary parent.
  ::signal(SIGPIPE, SIG_IGN);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  const int spawned =
      ::posix_spawn(&pid_, rawArgv[0], &actions, &attributes, rawArgv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input.read);
  ::close(output.write);
  ::close(error.write);
  stdin_ = input.write;
  stdout_ = output.read;
  stderr_ = error.read;
  if (spawned != 0) {
    closeFd(stdin_);
    closeFd(stdout_);
    closeFd(stderr_);
    throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(spawned));
  }
  // Writes to standard input must never block the test: a full pipe is waited for with poll.
  ::fcntl(stdin_, F_SETFL, ::fcntl(stdin_, F_GETFL) | O_NONBLOCK);
}

SimProcess::~SimProcess() {
  closeFd(stdin_);
  closeFd(stdout_);
  closeFd(stderr_);
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool SimProcess::pump(Clock::time_point deadline, bool wantStdinWritable) {
  pollfd fds[3];
  std::string* sinks[3];
  int* owners[3];
  nfds_t count = 0;
  if (stdout_ >= 0) {
    fds[count] = {stdout_, POLLIN, 0};
    sinks[count] = &outcome_.out;
    owners[count++] = &stdout_;
  }
  if (stderr_ >= 0) {
    fds[count] = {stderr_, POLLIN, 0};
    sinks[count] = &outcome_.err;
    owners[count++] = &stderr_;
  }
  if (wantStdinWritable && stdin_ >= 0) {
    fds[count] = {stdin_, POLLOUT, 0};
    sinks[count] = nullptr;
    owners[count++] = &stdin_;
  }
  if (count == 0) return Clock::now() < deadline;
  const int ready = ::poll(fds, count, millisecondsUntil(deadline));
  if (ready < 0 && errno != EINTR) throw std::runtime_error(std::strerror(errno));
  for (nfds_t i = 0; i < count; ++i) {
    if (!sinks[i] || fds[i].revents == 0) continue;
    char chunk[65536];
    const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
    if (got > 0) {
      std::size_t skipped = 0;
      if (sinks[i] == &outcome_.err) {
        skipped = std::min(stderrFiller_, static_cast<std::size_t>(got));
        stderrFiller_ -= skipped;
      }
      sinks[i]->append(chunk + skipped, static_cast<std::size_t>(got) - skipped);
    } else if (got == 0 || errno != EINTR) {
      closeFd(*owners[i]);
    }
  }
  return Clock::now() < deadline;
}

bool SimProcess::readUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (stdout_ < 0 && stderr_ < 0) return false;
    if (!pump(deadline, false)) return done();
  }
  return true;
}

bool SimProcess::waitForStderr(std::string_view text) {
  return readUntil([&] { return outcome_.err.find(text) != std::string::npos; });
}

bool SimProcess::waitForStdoutBytes(std::size_t count) {
  return readUntil([&] { return outcome_.out.size() >= count; });
}

bool canSeeBlockedWrites() {
  std::error_code error;
  return std::filesystem::exists("/proc/self/task", error);
}

bool SimProcess::waitUntilBlockedWritingStderr(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid_) + "/task";
  while (Clock::now() < deadline) {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
      std::ifstream syscall(task.path() / "syscall");
      std::string line;
      if (std::getline(syscall, line) && isWritingStderr(line)) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

bool SimProcess::running() {
  if (reaped_) return false;
  siginfo_t info{};
  // WNOWAIT: look without reaping, so finish() still collects the exit status.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return false;
  }
  return info.si_pid == 0;
}

bool SimProcess::writeStdin(std::string_view bytes) {
  const auto deadline = Clock::now() + kHangTimeout;
  while (!bytes.empty()) {
    if (stdin_ < 0) return false;
    const ssize_t written = ::write(stdin_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return false;  // EPIPE: the process no longer reads
    if (!pump(deadline, true)) return false;
  }
  return true;
}

void SimProcess::closeStdin() {
  closeFd(stdin_);
}

void SimProcess::closeStdoutReader() {
  closeFd(stdout_);
}

Outcome SimProcess::finish(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  bool inTime = true;
  while (inTime && (stdout_ >= 0 || stderr_ >= 0)) inTime = pump(deadline, false);
  int status = 0;
  while (!reaped_) {
    if (!inTime && !outcome_.timedOut) {
      outcome_.timedOut = true;
      ::kill(pid_, SIGKILL);
    }
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
    } else if (done < 0 && errno != EINTR) {
      throw std::runtime_error(std::strerror(errno));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      inTime = inTime && Clock::now() < deadline;
    }
  }
  if (WIFEXITED(status)) outcome_.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome_.signal = WTERMSIG(status);
  closeFd(stdin_);
  closeFd(stdout_);
  closeFd(stderr_);
  return outcome_;
}

Outcome runSim(const std::vector<std::string>& arguments) {
  SimProcess process(arguments);
  return process.finish();
}

}  // namespace sac::test
