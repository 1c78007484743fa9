// The simulated capture process, started the way a parent starts the product: three pipes, no
// terminal. Every wait has a hard deadline, so a process that hangs fails its test instead of
// stalling the run.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sac::test {

// Long enough for a sanitizer build on a busy machine; only reached when something hangs.
inline constexpr std::chrono::milliseconds kHangTimeout{30000};

struct Outcome {
  std::string out;    // every byte read from standard output
  std::string err;    // every byte read from standard error
  int exitCode = -1;  // -1 unless the process exited by itself
  int signal = 0;     // the signal that ended it, if one did
  bool timedOut = false;
};

// How the child's ends of its pipes are handed over. A parent may give non-blocking pipe ends
// (the flag belongs to the pipe end, which the child then shares), or a standard error that its
// reader has let fill up.
struct SpawnOptions {
  bool nonBlockingStdin = false;
  bool nonBlockingStdout = false;
  // Standard error starts full: the first status line blocks until the test reads it.
  bool stderrFull = false;
};

class SimProcess {
 public:
  // Starts system-audio-capture-sim with `arguments` after the program name.
  explicit SimProcess(const std::vector<std::string>& arguments, SpawnOptions options = {});
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Reads both outputs until `done` holds; false if the deadline passes or both outputs end first.
  bool readUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = kHangTimeout);
  bool waitForStderr(std::string_view text);
  bool waitForStdoutBytes(std::size_t count);
  // Waits, without reading anything, until one of the process's threads is blocked in a write
  // to standard error (Linux: /proc/PID/task/*/syscall). Only where canSeeBlockedWrites().
  bool waitUntilBlockedWritingStderr(std::chrono::milliseconds timeout = kHangTimeout);
  // Whether the process has not ended yet (it is not reaped).
  bool running();

  // Writes all of `bytes` to standard input while draining the outputs; false if the process
  // stopped reading or the deadline passed.
  bool writeStdin(std::string_view bytes);
  void closeStdin();
  // The parent stops reading standard output: its end of the pipe is closed.
  void closeStdoutReader();

  // Reads both outputs to their end and reaps the process; kills it if the deadline passes.
  Outcome finish(std::chrono::milliseconds timeout = kHangTimeout);

  const std::string& out() const { return outcome_.out; }
  const std::string& err() const { return outcome_.err; }

 private:
  // One poll over the open descriptors, reading what is there; false once the deadline passes.
  bool pump(std::chrono::steady_clock::time_point deadline, bool wantStdinWritable);

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  bool reaped_ = false;
  // Bytes put in standard error before the start, dropped from what is read.
  std::size_t stderrFiller_ = 0;
  Outcome outcome_;
};

// Standard error holding exactly `line`, perhaps after a "ready" line. A stop notice may come
// before the set-up has reported "ready", but once the error line is out no line may follow it.
inline bool isLineWithOptionalReady(const std::string& err, const std::string& line) {
  return err == line || err == "ready\n" + line;
}

// Whether this system shows what each thread of a process is blocked in (Linux's /proc; a Mac
// has none, and a container may hide it).
bool canSeeBlockedWrites();

// Runs a scenario file with an optional call log, standard input held open until it ends by
// itself.
Outcome runSim(const std::vector<std::string>& arguments);

}  // namespace sac::test
