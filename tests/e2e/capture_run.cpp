/*
 * Two background threads empty the child's stdout and stderr pipes into buffers, while the test's
 * thread polls those buffers until a condition holds or a deadline passes. One mutex guards the
 * buffers, the ready time and the end of stderr; atomic flags carry pause, close and stop requests
 * to the readers and their state back. A caller that wants to read stdout itself must first make
 * the stdout reader let go, through pauseReading.
 */
#include "capture_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>

namespace sac::e2e {
namespace {

using namespace std::chrono_literals;

// Readers poll with a short timeout so that they notice a stop request even while a descendant
// still holds the other end of a pipe.
bool waitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  // A hang-up also makes poll return a positive count, though just POLLIN is requested, so the
  // read that follows sees end-of-file.
  return ::poll(&p, 1, 20) > 0;
}

}  // namespace

CaptureRun::CaptureRun(const std::vector<std::string>& argv, const Environment& environment,
                       int stdoutPipeSize)
    : process_(std::make_unique<ChildProcess>(argv, environment,
                                              StdioPlan{Stdio::pipe, Stdio::pipe, Stdio::pipe})) {
  // Set before the readers start, so the pipe is resized before this object reads from it.
  if (stdoutPipeSize > 0) ::fcntl(process_->stdoutFd(), F_SETPIPE_SZ, stdoutPipeSize);
  stdoutReader_ = std::thread([this] { readStdout(); });
  stderrReader_ = std::thread([this] { readStderr(); });
}

CaptureRun::~CaptureRun() {
  process_->terminate();
  // Needed when a process outside the child's group, or one left by a child that ended on its own,
  // keeps a pipe open and end-of-file does not come. Both joins must finish before process_ is
  // destroyed, since the readers use its descriptors.
  stopping_ = true;
  stdoutReader_.join();
  stderrReader_.join();
}

void CaptureRun::readStdout() {
  std::array<std::uint8_t, 4096> chunk{};
  while (!stopping_ && !closeStdoutRequested_) {
    if (paused_) {
      readerIdle_ = true;
      std::this_thread::sleep_for(2ms);
      continue;
    }
    // Cleared before poll and read, so pauseReading waits until a read in progress has been
    // stored.
    readerIdle_ = false;
    if (!waitReadable(process_->stdoutFd())) continue;
    const ssize_t n = ::read(process_->stdoutFd(), chunk.data(), chunk.size());
    if (n <= 0) break;
    // Taken before the lock, so waiting for a caller that copies the buffers does not delay the
    // timestamp.
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    bytes_.insert(bytes_.end(), chunk.begin(), chunk.begin() + n);
    // The total is cumulative: chunks of 4096 and 1000 bytes record 4096, then 5096.
    arrivals_.push_back({now, bytes_.size()});
  }
  // Without this, a pause requested after end-of-file would wait forever.
  readerIdle_ = true;
  stdoutReaderDone_ = true;
}

void CaptureRun::pauseReading(bool paused) {
  paused_ = paused;
  // Pausing returns only once the reader has let go of the descriptor.
  while (paused && !readerIdle_) std::this_thread::sleep_for(1ms);
}

void CaptureRun::readStderr() {
  std::array<char, 1024> chunk{};
  while (!stopping_) {
    if (!waitReadable(process_->stderrFd())) continue;
    const ssize_t n = ::read(process_->stderrFd(), chunk.data(), chunk.size());
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    if (n <= 0) {
      stderrClosed_ = true;
      return;
    }
    stderr_.append(chunk.data(), static_cast<std::size_t>(n));
    // Tests the accumulated text, so a marker split across two reads still counts, timed by the
    // read that completes it.
    if (!readyAt_ && stderr_.starts_with("ready\n")) readyAt_ = now;
  }
}

bool CaptureRun::waitForReady(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      if (readyAt_) return true;
      // Asks whether the text so far is a prefix of the marker: empty or "rea" keeps waiting,
      // "err" fails at once. Text following a complete marker would mismatch too, hence the
      // readyAt_ check first.
      const bool mismatch = !std::string("ready\n").starts_with(stderr_);
      if (mismatch || stderrClosed_) return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

std::optional<Clock::time_point> CaptureRun::readyAt() const {
  std::lock_guard lock(mutex_);
  return readyAt_;
}

std::string CaptureRun::stderrWhenClosed(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      if (stderrClosed_) return stderr_;
    }
    std::this_thread::sleep_for(1ms);
  }
  return stderrText();
}

std::string CaptureRun::stderrText() const {
  std::lock_guard lock(mutex_);
  return stderr_;
}

std::size_t CaptureRun::byteCount() const {
  std::lock_guard lock(mutex_);
  return bytes_.size();
}

std::vector<std::uint8_t> CaptureRun::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::vector<std::uint8_t> CaptureRun::bytesWhenClosed(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!stdoutReaderDone_ && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  return bytes();
}

std::vector<Arrival> CaptureRun::arrivals() const {
  std::lock_guard lock(mutex_);
  return arrivals_;
}

bool CaptureRun::waitForBytes(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (byteCount() < count) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

void CaptureRun::closeStdout() {
  closeStdoutRequested_ = true;
  while (!stdoutReaderDone_) std::this_thread::sleep_for(1ms);
  ::close(process_->stdoutFd());
  // Keeps the ChildProcess destructor from closing the same descriptor number again.
  process_->stdoutFd() = -1;
}

std::size_t CaptureRun::drainBacklog() {
  // Only while paused (or after end-of-file): the reader thread then leaves the descriptor alone.
  const int fd = process_->stdoutFd();
  std::array<std::uint8_t, 65536> chunk{};
  std::size_t total = 0;
  while (true) {
    // A backlog comes as fast as the writer can write; live audio only once per graph cycle.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5) <= 0) break;
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
    std::lock_guard lock(mutex_);
    bytes_.insert(bytes_.end(), chunk.begin(), chunk.begin() + n);
    // Stamped with the time of draining, not the time the child wrote the bytes.
    arrivals_.push_back({Clock::now(), bytes_.size()});
  }
  return total;
}

}  // namespace sac::e2e
