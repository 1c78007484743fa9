// A child process started as a parent application starts the capture: three anonymous pipes,
// the parent's ends read by polling so every wait has a bound and no thread is needed.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sac::windows::test {

// What the child's standard input is: an anonymous pipe (as most parents give), or a named pipe
// in message mode, through which a zero-length write reaches the reader as a read of zero bytes
// under Wine too (Wine drops zero-length writes to anonymous pipes; Windows does not).
enum class InputPipe { anonymous, messages };

class ChildProcess {
 public:
  // Starts `program` (a path as CMake gives it) with `arguments` appended to its command line.
  // Fails the calling test (and returns an empty optional) when it cannot.
  static std::optional<ChildProcess> start(const std::string& program,
                                           const std::string& arguments = {},
                                           InputPipe input = InputPipe::anonymous);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess();

  DWORD processId() const { return processId_; }

  // Writes `size` bytes (none at all, too) to the child's standard input; whether WriteFile
  // succeeded.
  bool writeStandardInput(const void* data, DWORD size);
  // The parent closes its end of the child's standard input.
  void closeStandardInput();
  // The parent stops reading standard output and closes its end: the reader is gone.
  void closeStandardOutput();

  // Reads what has arrived on standard output until it holds `bytes` bytes, the pipe ends or
  // `bound` passes. Returns whether it holds that many.
  bool awaitOutput(std::size_t bytes, std::chrono::milliseconds bound);
  // Reads standard output until every process that holds it has closed it (or until `bound`).
  bool awaitOutputEnd(std::chrono::milliseconds bound);
  // Reads standard error until it holds a complete line (or until the pipe ends or `bound`).
  bool awaitErrorLine(std::chrono::milliseconds bound);

  // The exit code, once the process has ended within `bound`. Reads the pipes meanwhile, so a
  // child blocked on a full pipe is not mistaken for a hung one.
  std::optional<DWORD> awaitExit(std::chrono::milliseconds bound);

  const std::vector<std::uint8_t>& output() const { return output_; }
  const std::string& errorText() const { return errorText_; }

 private:
  ChildProcess() = default;
  // Moves whatever is waiting in the two pipes into output_ and errorText_.
  void drain();

  HANDLE process_ = nullptr;
  DWORD processId_ = 0;
  HANDLE input_ = nullptr;
  HANDLE outputPipe_ = nullptr;
  HANDLE errorPipe_ = nullptr;
  std::vector<std::uint8_t> output_;
  std::string errorText_;
};

// A path as CMake gives it, as Windows takes it: under Wine a Unix path lies on drive Z:.
std::wstring windowsPath(const std::string& path);

}  // namespace sac::windows::test
