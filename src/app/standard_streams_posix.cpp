#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "app/standard_streams.hpp"

namespace sac::app {
namespace {

// A parent may hand us a pipe end whose file description is non-blocking (it is shared with the
// parent, so we leave its flags alone). EAGAIN then only means "not now": wait until the
// descriptor is ready and try again. Whatever poll reports (readable, writable, hung up, an
// error), the next read or write tells what really happened.
void awaitReady(int fd, short events) {
  pollfd descriptor{fd, events, 0};
  while (::poll(&descriptor, 1, -1) < 0 && errno == EINTR) {
  }
}

bool isWouldBlock(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

// Writes everything, retrying short writes, EINTR and EAGAIN. False on any other failure.
bool writeAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (isWouldBlock(errno)) {
        awaitReady(fd, POLLOUT);
        continue;
      }
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

StandardInputRead readStandardInput() {
  unsigned char discarded[4096];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, discarded, sizeof discarded);
    if (got > 0) return StandardInputRead::bytes;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && isWouldBlock(errno)) {
      awaitReady(STDIN_FILENO, POLLIN);
      continue;
    }
    return StandardInputRead::endOfFile;
  }
}

void writeStandardError(std::span<const std::byte> bytes) {
  (void)writeAll(STDERR_FILENO, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

bool writeStandardOutput(std::span<const std::uint8_t> bytes) {
  return writeAll(STDOUT_FILENO, bytes.data(), bytes.size());
}

}  // namespace sac::app
