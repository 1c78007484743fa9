/*
 * Keeps pending wake-ups in a kernel counter: wake() adds one, and wait() polls until it is
 * non-zero, then reads it.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include "capture/writer_wake.hpp"

namespace sac {

WriterWake::WriterWake() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WriterWake::~WriterWake() {
  if (fd_ >= 0) ::close(fd_);
}

void WriterWake::wake() noexcept {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
}

void WriterWake::wait(std::chrono::milliseconds timeout) noexcept {
  if (fd_ < 0) {
    // No eventfd (out of descriptors at start): the writer looks on its own.
    std::this_thread::sleep_for(kWriterBatch);
    return;
  }
  pollfd ready{fd_, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(timeout.count())) > 0) {
    // Reading resets the counter to zero, so three earlier wakes end one wait, not three; left
    // unread, later polls would return at once.
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(fd_, &count, sizeof count);
  }
}

}  // namespace sac
