/*
 * Exercises a shared one-shot result: one thread waits with a time limit while another may resume
 * it, and only the first value counts.
 */
#include "macos/completion.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace sac::macos {
namespace {

using std::chrono::milliseconds;

TEST(Completion, FirstResumeWins) {
  auto completion = Completion<std::string>::make();
  completion->resume("first");
  completion->resume("second");
  EXPECT_EQ(completion->waitFor(milliseconds(0)), "first");
}

TEST(Completion, WaitReturnsTheValueResumedLaterOnAnotherThread) {
  auto completion = Completion<int>::make();
  std::thread resumer([completion] {
    std::this_thread::sleep_for(milliseconds(20));
    completion->resume(7);
  });
  // The limit is only a ceiling: the value comes after about 20 ms, so a passing run never waits
  // 30 s.
  EXPECT_EQ(completion->waitFor(milliseconds(30000)), 7);
  resumer.join();
}

TEST(Completion, NoResumeWithinTheLimitGivesNoneAndALateResumeIsHarmless) {
  auto completion = Completion<int>::make();
  EXPECT_EQ(completion->waitFor(milliseconds(30)), std::nullopt);
  // The platform's handler may still come, on its own thread, holding its own reference.
  std::thread late([held = completion] { held->resume(3); });
  // From here the thread's captured copy may be the last owner keeping the object alive.
  completion.reset();
  late.join();
}

}  // namespace
}  // namespace sac::macos
