/*
 * Runs a child process with its standard streams redirected and collects what it prints. Starting
 * it creates the pipes, gives the child its ends and keeps the others; the waits then poll,
 * peeking before each read so that a silent child cannot block them, until their condition holds
 * or a deadline passes. A null pipe handle marks a stream that has ended or was closed here, and
 * the waits on output rely on that. Everything read is kept, so what arrives during one wait is
 * still there for the next.
 */
#include "child_process.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>

namespace sac::windows::test {
namespace {

using namespace std::chrono_literals;

// Setting the handle to null makes a second close harmless, which the destructor needs after an
// explicit closeStandardInput or closeStandardOutput.
void closeHandle(HANDLE& handle) {
  if (handle != nullptr) ::CloseHandle(handle);
  handle = nullptr;
}

// One pipe whose `childEnd` the child inherits and whose other end stays with us.
bool makePipe(HANDLE& read, HANDLE& write, bool childReads) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!::CreatePipe(&read, &write, &inheritable, 0)) return false;
  // CreatePipe made both ends inheritable, so ours is taken back out. If the child inherited the
  // write end of its own input, it would hold that pipe open itself and never see the end of
  // input.
  return ::SetHandleInformation(childReads ? write : read, HANDLE_FLAG_INHERIT, 0) != 0;
}

// A message-mode named pipe that the child reads and we write.
bool makeMessagePipe(HANDLE& read, HANDLE& write) {
  // The process id and this counter together keep names apart, both between test processes running
  // at once and between pipes of one process.
  static std::atomic<int> made{0};
  const std::wstring name = L"\\\\.\\pipe\\sac-test-" + std::to_wstring(::GetCurrentProcessId()) +
                            L"-" + std::to_wstring(made++);
  // Without security attributes this end is not inheritable, so the child gets only the reading
  // end.
  write = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_MESSAGE | PIPE_WAIT, 1,
                             65536, 65536, 0, nullptr);
  if (write == INVALID_HANDLE_VALUE) {
    // A failed call gives INVALID_HANDLE_VALUE, but the rest of the class takes null to mean no
    // handle.
    write = nullptr;
    return false;
  }
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // Opening the pipe by name connects it at once, so no ConnectNamedPipe call is needed.
  read = ::CreateFileW(name.c_str(), GENERIC_READ, 0, &inheritable, OPEN_EXISTING, 0, nullptr);
  if (read == INVALID_HANDLE_VALUE) {
    read = nullptr;
    return false;
  }
  return true;
}

// Moves what `pipe` holds now into `sink`, without blocking. Closes the pipe when it has ended.
template <typename Sink>
void takeAvailable(HANDLE& pipe, Sink& sink) {
  while (pipe != nullptr) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
      closeHandle(pipe);  // the writer is gone and everything was read
      return;
    }
    if (available == 0) return;
    char chunk[65536];
    DWORD got = 0;
    // Asking for no more than the peek reported keeps this read from blocking. With 100000 bytes
    // waiting, one round takes 65536 and the next the remaining 34464.
    if (!::ReadFile(pipe, chunk, std::min(available, static_cast<DWORD>(sizeof chunk)), &got,
                    nullptr)) {
      closeHandle(pipe);
      return;
    }
    sink.insert(sink.end(), chunk, chunk + got);
  }
}

}  // namespace

std::wstring windowsPath(const std::string& path) {
  std::wstring wide(path.begin(), path.end());
  // "/build/tool.exe" becomes "Z:\build\tool.exe"; a path that already starts with a drive only
  // has its slashes turned.
  if (!wide.empty() && wide.front() == L'/') wide = L"Z:" + wide;
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

std::optional<ChildProcess> ChildProcess::start(const std::string& program,
                                                const std::string& arguments, InputPipe input) {
  // The ends we keep are stored in `child` from the start, so its destructor closes them on an
  // early return.
  ChildProcess child;
  HANDLE childInput = nullptr;
  HANDLE childOutput = nullptr;
  HANDLE childError = nullptr;
  const bool inputMade = input == InputPipe::messages ? makeMessagePipe(childInput, child.input_)
                                                      : makePipe(childInput, child.input_, true);
  if (!inputMade || !makePipe(child.outputPipe_, childOutput, false) ||
      !makePipe(child.errorPipe_, childError, false)) {
    ADD_FAILURE() << "CreatePipe failed: " << ::GetLastError();
    return std::nullopt;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Without this flag the three handles below would be ignored.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childInput;
  startup.hStdOutput = childOutput;
  startup.hStdError = childError;
  const std::wstring application = windowsPath(program);
  // The quotes keep a path with spaces together as the first argument. The string is not const
  // because CreateProcessW may write to the buffer it is given.
  std::wstring commandLine = L"\"" + application + L"\"";
  if (!arguments.empty()) commandLine += L" " + std::wstring(arguments.begin(), arguments.end());
  PROCESS_INFORMATION started{};
  const BOOL created =
      ::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started);
  // Read at once, because the CloseHandle calls below may overwrite the last error.
  const DWORD error = ::GetLastError();
  // The child holds its ends now; ours must go, or its pipes would never end.
  ::CloseHandle(childInput);
  ::CloseHandle(childOutput);
  ::CloseHandle(childError);
  if (!created) {
    ADD_FAILURE() << "CreateProcessW failed for " << program << ": " << error;
    return std::nullopt;
  }
  ::CloseHandle(started.hThread);
  child.process_ = started.hProcess;
  child.processId_ = started.dwProcessId;
  return std::optional<ChildProcess>(std::move(child));
}

// The source must give up its handles: its destructor would otherwise terminate the child that now
// belongs to the new object.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : process_(std::exchange(other.process_, nullptr)),
      processId_(other.processId_),
      input_(std::exchange(other.input_, nullptr)),
      outputPipe_(std::exchange(other.outputPipe_, nullptr)),
      errorPipe_(std::exchange(other.errorPipe_, nullptr)),
      output_(std::move(other.output_)),
      errorText_(std::move(other.errorText_)) {}

ChildProcess::~ChildProcess() {
  // A wait of zero only asks whether the child is still running. If so it is ended, with exit code
  // 99, so no child outlives its test.
  if (process_ != nullptr && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    ::TerminateProcess(process_, 99);
    ::WaitForSingleObject(process_, 5000);
  }
  closeHandle(process_);
  closeHandle(input_);
  closeHandle(outputPipe_);
  closeHandle(errorPipe_);
}

bool ChildProcess::writeStandardInput(const void* data, DWORD size) {
  DWORD written = 0;
  // A size of zero succeeds too, as zero bytes written equals the size. When the pipe is full the
  // call waits for the child to read.
  return ::WriteFile(input_, data, size, &written, nullptr) && written == size;
}

void ChildProcess::closeStandardInput() {
  closeHandle(input_);
}

void ChildProcess::closeStandardOutput() {
  // What was read before stays in output_. From here on drain skips this pipe and awaitOutputEnd
  // returns true at once.
  closeHandle(outputPipe_);
}

void ChildProcess::drain() {
  // Both pipes are emptied whichever one a caller waits for; a child stuck writing to a full error
  // pipe would otherwise never get to its output.
  takeAvailable(outputPipe_, output_);
  takeAvailable(errorPipe_, errorText_);
}

bool ChildProcess::awaitOutput(std::size_t bytes, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    drain();
    // Tested before the end of the pipe, so a child that writes its last bytes and exits between
    // two polls still counts as a success.
    if (output_.size() >= bytes) return true;
    if (outputPipe_ == nullptr || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

bool ChildProcess::awaitOutputEnd(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    drain();
    if (outputPipe_ == nullptr) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

bool ChildProcess::awaitErrorLine(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    drain();
    // The line may have arrived during an earlier wait, since errorText_ is never cleared.
    if (errorText_.find('\n') != std::string::npos) return true;
    if (errorPipe_ == nullptr || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

std::optional<DWORD> ChildProcess::awaitExit(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    drain();
    // These 5 ms also serve as the pause between polls.
    if (::WaitForSingleObject(process_, 5) == WAIT_OBJECT_0) {
      // The child may have written more between the drain above and its exit, and those bytes are
      // still in the pipes.
      drain();
      DWORD code = 0;
      ::GetExitCodeProcess(process_, &code);
      return code;
    }
    // Running out of time does not end the child: the caller may wait again, and the destructor
    // stops it in the end.
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
  }
}

}  // namespace sac::windows::test
