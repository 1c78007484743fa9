// The three operations on the standard streams. Nothing is buffered inside the process: every
// write reaches its file descriptor before the call returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sac::app {

enum class StandardInputRead { bytes, endOfFile };

// Blocks until at least one byte can be read from standard input or it reaches end-of-file.
// The bytes read are discarded. A read interrupted by a signal is retried, and one that would
// block (a non-blocking pipe handed over by the parent) waits for input; any other failed read
// counts as end-of-file, since a standard input that can no longer be read cannot keep the
// process alive.
StandardInputRead readStandardInput();

// Writes the whole buffer to standard error; a failure is not reported.
void writeStandardError(std::span<const std::byte> bytes);

// Writes the whole buffer to standard output, looping over short writes, interrupted calls and
// writes that would block (a non-blocking pipe whose reader is slow: we wait for room).
// Returns false when a write failed (for example, the reader has closed the pipe).
bool writeStandardOutput(std::span<const std::uint8_t> bytes);

}  // namespace sac::app
