// The standard streams on Windows: the process's standard handles, read and written with
// ReadFile and WriteFile. Nothing passes through the C runtime's streams, so no text-mode
// translation ever touches a byte: a 0x0A on standard output stays one byte (never CR LF), and a
// 0x1A ends nothing.
#include <windows.h>

#include <algorithm>

#include "app/standard_streams.hpp"

namespace sac::app {
namespace {

// Writes everything, looping over partial writes. False when a write fails: for a pipe whose
// reader has gone that is ERROR_NO_DATA or ERROR_BROKEN_PIPE.
bool writeAll(DWORD standardHandle, const unsigned char* data, std::size_t size) {
  const HANDLE handle = ::GetStdHandle(standardHandle);
  while (size > 0) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size, DWORD{1} << 30));
    DWORD written = 0;
    if (!::WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

}  // namespace

StandardInputRead readStandardInput() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  // On a pipe, zero bytes read is a zero-length write of the parent's (Node's stdin.write(''),
  // for one), not its end: a pipe whose writer has closed fails with ERROR_BROKEN_PIPE instead.
  // On a file, zero bytes read is its end.
  const bool pipe = ::GetFileType(input) == FILE_TYPE_PIPE;
  for (;;) {
    unsigned char discarded[4096];
    DWORD got = 0;
    // A failure ends the input: a closed pipe, a missing handle or any other.
    if (!::ReadFile(input, discarded, sizeof discarded, &got, nullptr)) {
      return StandardInputRead::endOfFile;
    }
    if (got > 0) return StandardInputRead::bytes;
    if (!pipe) return StandardInputRead::endOfFile;
  }
}

void writeStandardError(std::span<const std::byte> bytes) {
  (void)writeAll(STD_ERROR_HANDLE, reinterpret_cast<const unsigned char*>(bytes.data()),
                 bytes.size());
}

bool writeStandardOutput(std::span<const std::uint8_t> bytes) {
  return writeAll(STD_OUTPUT_HANDLE, bytes.data(), bytes.size());
}

}  // namespace sac::app
