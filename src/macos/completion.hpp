// A one-shot hand-over from a platform completion handler (any thread) to a waiting task.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace sac::macos {

template <typename T>
class Completion {
 public:
  static std::shared_ptr<Completion> make() { return std::make_shared<Completion>(); }

  // The first call resumes the waiter; later calls are ignored.
  void resume(T value) {
    {
      std::lock_guard lock(mutex_);
      if (value_) return;
      value_.emplace(std::move(value));
    }
    ready_.notify_one();
  }

  // Waits for the first resume for at most `limit`; none when it has not come by then. A resume
  // that comes later finds nobody waiting and is dropped with the completion.
  template <typename Rep, typename Period>
  std::optional<T> waitFor(std::chrono::duration<Rep, Period> limit) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, limit, [this] { return value_.has_value(); })) return std::nullopt;
    return std::move(*value_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<T> value_;
};

}  // namespace sac::macos
