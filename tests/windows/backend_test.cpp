// The backend against the system it runs on. Wine has no process loopback: it answers the
// activation with a failure, which must come back through the completion handler as the system's
// words. On Windows with an audio service the capture starts and blocks arrive.
#include <gtest/gtest.h>

#include <chrono>

#include "recording_listener.hpp"
#include "windows/process_loopback_backend.hpp"

namespace sac::windows {
namespace {

using namespace std::chrono_literals;
using test::RecordingListener;

TEST(ProcessLoopbackBackend, StartEndsWithTheSystemsAnswer) {
  ProcessLoopbackBackend backend(systemActivation());
  EXPECT_TRUE(backend.mayCapture());
  auto listener = std::make_shared<RecordingListener>();
  const StartResult result = backend.start(CaptureRequest{std::nullopt, 24000}, listener);

  if (result.outcome == StartResult::Outcome::started) {
    // A runner with an audio service but nothing playing may send nothing at all; what does
    // arrive is stereo mixed down to mono at the engine's rate.
    if (listener->awaitFrames(1, 2s)) {
      EXPECT_EQ(listener->blocks().front().rate, 48000u);
    }
    EXPECT_FALSE(listener->stopped()) << *listener->stopped();
    return;
  }
  ASSERT_EQ(result.outcome, StartResult::Outcome::failed);
  // The system's answer, delivered through the completion handler, not a timeout of ours.
  EXPECT_TRUE(
      result.description.starts_with("Could not activate a process-loopback audio client: "))
      << result.description;
  EXPECT_EQ(result.description.find('\n'), std::string::npos) << result.description;
  EXPECT_TRUE(backend.mayCapture()) << "only a refusal takes the permission away";
  EXPECT_TRUE(listener->blocks().empty());
  EXPECT_FALSE(listener->stopped());
}

}  // namespace
}  // namespace sac::windows
