#include <unistd.h>

#include <cerrno>

#include "app/standard_streams.hpp"

namespace sac::app {
namespace {

// Writes everything, retrying short writes and EINTR. False on any other failure.
bool writeAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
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
