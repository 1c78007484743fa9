#include "macos/completion.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace sac::macos {
namespace {

TEST(Completion, FirstResumeWins) {
  auto completion = Completion<std::string>::make();
  completion->resume("first");
  completion->resume("second");
  EXPECT_EQ(completion->wait(), "first");
}

TEST(Completion, WaitReturnsTheValueResumedLaterOnAnotherThread) {
  auto completion = Completion<int>::make();
  std::thread resumer([completion] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    completion->resume(7);
  });
  EXPECT_EQ(completion->wait(), 7);
  resumer.join();
}

}  // namespace
}  // namespace sac::macos
