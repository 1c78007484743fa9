// How the delivery thread tells the writer that audio is waiting, without ever waiting itself.
//
// The writer is woken once about `kWriterBatch` of audio has gathered, not once per block: a
// system running short cycles for another application (PipeWire's default is 1024 frames, 21 ms,
// and calls ask for less) would otherwise wake it, and through it the parent, 50 to 400 times a
// second for a few milliseconds of audio, each wake costing a context switch or two. On Linux the
// signal is an eventfd (one non-blocking write; the writer sleeps without a timer while audio
// flows, which on a virtual machine is measurably cheaper than a timed sleep). Elsewhere the
// writer looks every `kWriterBatch` on its own and the signal does nothing: no system call, no
// lock on the delivery thread.
#pragma once

#include <chrono>

namespace sac {

inline constexpr std::chrono::milliseconds kWriterBatch{40};

class WriterWake {
 public:
  WriterWake();
  ~WriterWake();
  WriterWake(const WriterWake&) = delete;
  WriterWake& operator=(const WriterWake&) = delete;

  // Any thread, real-time ones included: never blocks, locks or allocates.
  void wake() noexcept;
  // The writer: returns once woken (wake-ups before the call count), or after `timeout` at most.
  void wait(std::chrono::milliseconds timeout) noexcept;

 private:
  int fd_ = -1;
};

}  // namespace sac
