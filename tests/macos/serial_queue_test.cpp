#include "macos/serial_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace sac::macos {
namespace {

TEST(SerialQueue, RunsTasksInSubmissionOrderOnOneWorkerThread) {
  SerialQueue queue("test.order");
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  for (int i = 0; i < 1000; ++i) {
    queue.async([&, i] {
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
    });
  }
  queue.sync([] {});

  ASSERT_EQ(order.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(order[i], i);
  for (const std::thread::id id : threads) ASSERT_EQ(id, threads.front());
  EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST(SerialQueue, SyncReturnsOnlyOnceEarlierTasksAndItsOwnHaveRun) {
  SerialQueue queue("test.sync");
  std::atomic<bool> earlierDone{false};
  bool earlierDoneWhenSyncTaskRan = false;
  bool syncTaskRan = false;
  queue.async([&] {
    // Slow enough that a sync which did not wait would return before this ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    earlierDone = true;
  });
  queue.sync([&] {
    earlierDoneWhenSyncTaskRan = earlierDone;
    syncTaskRan = true;
  });
  EXPECT_TRUE(syncTaskRan);
  EXPECT_TRUE(earlierDoneWhenSyncTaskRan);
}

TEST(SerialQueue, DestructionRunsTheTasksAlreadySubmitted) {
  std::atomic<int> ran{0};
  {
    SerialQueue queue("test.drain");
    for (int i = 0; i < 100; ++i) {
      queue.async([&] {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        ++ran;
      });
    }
  }
  EXPECT_EQ(ran, 100);
}

}  // namespace
}  // namespace sac::macos
