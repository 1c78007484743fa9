// A labelled serial queue: one worker thread runs the submitted tasks one at a time, in order.
// The portable stand-in for a serial dispatch queue, used where no real dispatch exists.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "macos/screen_capture_platform.hpp"

namespace sac::macos {

class SerialQueue final : public DispatchQueue {
 public:
  explicit SerialQueue(std::string label);
  // Runs the tasks already submitted, then joins the worker. Never destroy a queue from its own
  // task.
  ~SerialQueue() override;
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const override { return label_; }
  // Submits a task and returns at once.
  void async(std::function<void()> task);
  // Submits a task and waits until it has run: every task submitted earlier has run by then.
  void sync(std::function<void()> task);

 private:
  void run();

  const std::string label_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool closing_ = false;
  std::thread worker_;
};

}  // namespace sac::macos
