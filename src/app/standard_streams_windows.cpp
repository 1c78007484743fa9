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
  unsigned char discarded[4096];
  DWORD got = 0;
  // A pipe whose writer has closed fails with ERROR_BROKEN_PIPE; a file reports zero bytes at
  // its end. Either ends the input, as does a missing handle or any other failure. Zero bytes
  // from a pipe (a zero-length write) count as its end too, as a read of zero does on POSIX.
  const BOOL read =
      ::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), discarded, sizeof discarded, &got, nullptr);
  return read && got > 0 ? StandardInputRead::bytes : StandardInputRead::endOfFile;
}

void writeStandardError(std::span<const std::byte> bytes) {
  (void)writeAll(STD_ERROR_HANDLE, reinterpret_cast<const unsigned char*>(bytes.data()),
                 bytes.size());
}

bool writeStandardOutput(std::span<const std::uint8_t> bytes) {
  return writeAll(STD_OUTPUT_HANDLE, bytes.data(), bytes.size());
}

}  // namespace sac::app
