// Holds a PipeWire thread loop's lock for one scope. Every object the loop's callbacks touch is
// only touched by other threads under this lock.
#pragma once

#include <pipewire/thread-loop.h>

namespace sac::pw {

class LoopLock {
 public:
  explicit LoopLock(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
  ~LoopLock() { pw_thread_loop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pw_thread_loop* loop_;
};

}  // namespace sac::pw
