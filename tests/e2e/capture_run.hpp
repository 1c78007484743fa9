// The product spawned as a parent spawns it: pipes on its three standard streams, stdout read as
// it arrives (with the time of each arrival), stderr collected as text.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"

namespace sac::e2e {

struct Arrival {
  Clock::time_point at;
  std::size_t totalBytes = 0;
};

class CaptureRun {
 public:
  // argv[0] is the program: the product itself, or a helper that spawns it with these streams.
  // A positive `stdoutPipeSize` shrinks the stdout pipe, so a stalled reader leaves little audio
  // in the pipe and what the process itself holds back becomes visible.
  CaptureRun(const std::vector<std::string>& argv, const Environment& environment,
             int stdoutPipeSize = 0);
  ~CaptureRun();

  ChildProcess& process() { return *process_; }

  // True once stderr starts with "ready\n"; false when something else came, the process ended,
  // or the timeout passed.
  bool waitForReady(std::chrono::milliseconds timeout);
  std::optional<Clock::time_point> readyAt() const;
  // Waits until stderr reaches end-of-file (the process and every holder of it ended).
  std::string stderrWhenClosed(std::chrono::milliseconds timeout);
  std::string stderrText() const;

  std::size_t byteCount() const;
  std::vector<std::uint8_t> bytes() const;
  // Every byte, once stdout reached end-of-file (what an ended process wrote may still be in the
  // pipe when its exit is seen); what arrived so far when the timeout passes first.
  std::vector<std::uint8_t> bytesWhenClosed(std::chrono::milliseconds timeout);
  std::vector<Arrival> arrivals() const;
  // Blocks until at least `count` bytes arrived; false on timeout.
  bool waitForBytes(std::size_t count, std::chrono::milliseconds timeout);

  void pauseReading(bool paused);
  // The parent stops reading and closes its end of stdout.
  void closeStdout();
  // While paused: reads until nothing more arrives within a few milliseconds, i.e. until the
  // writer has caught up with live audio; returns how much that was.
  std::size_t drainBacklog();

 private:
  void readStdout();
  void readStderr();

  std::unique_ptr<ChildProcess> process_;
  mutable std::mutex mutex_;
  std::vector<std::uint8_t> bytes_;
  std::vector<Arrival> arrivals_;
  std::string stderr_;
  bool stderrClosed_ = false;
  std::optional<Clock::time_point> readyAt_;
  std::atomic<bool> paused_{false};
  std::atomic<bool> readerIdle_{false};
  std::atomic<bool> stdoutReaderDone_{false};
  std::atomic<bool> closeStdoutRequested_{false};
  std::atomic<bool> stopping_{false};
  std::thread stdoutReader_;
  std::thread stderrReader_;
};

}  // namespace sac::e2e
