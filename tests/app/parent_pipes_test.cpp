// Pipe ends as a parent may really hand them over: non-blocking (the flag is shared with the
// parent's end of the pipe description, so the process must live with it), or a standard error
// whose reader is slow. Only the end of standard input, a reader that is gone, or a final status
// line may end the process, and a final line always comes with its own code.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "scenario_files.hpp"
#include "sim_process.hpp"

namespace sac::test {
namespace {

using nlohmann::json;

TEST(ParentPipes, NonBlockingStdinWaitsForInputInsteadOfEnding) {
  // Only the stop, well after the start, may end this process.
  ScenarioFiles files(json{{"events", {{{"sleepMs", 600}}, {{"stop", "still capturing"}}}}});
  SimProcess process(files.arguments(), {.nonBlockingStdin = true});
  ASSERT_TRUE(process.waitForStderr("ready\n")) << process.err();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(process.writeStdin("bytes that change nothing"));
  const Outcome outcome = process.finish();
  ASSERT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.exitCode, 3);
  EXPECT_EQ(outcome.err, "ready\nerror:still capturing\n");
}

TEST(ParentPipes, NonBlockingStdoutWithAPausingReaderLosesNothing) {
  // 32 buffers of 4096 frames: 256 KiB of audio, four times what the pipe holds, so the process
  // meets a full pipe while its reader pauses.
  constexpr int kBuffers = 32;
  constexpr std::int64_t kFrames = 4096;
  json events = constantBufferEvents(kBuffers, 0.5f, kFrames);
  events.push_back({{"stop", "done"}});
  ScenarioFiles files(json{{"events", events}});
  SimProcess process(files.arguments(), {.nonBlockingStdout = true});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const Outcome outcome = process.finish();

  ASSERT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.exitCode, 3);
  EXPECT_TRUE(isLineWithOptionalReady(outcome.err, "error:done\n")) << outcome.err;
  std::string expected;
  for (std::int64_t i = 0; i < kBuffers * kFrames; ++i) expected += pcm16({16383});
  EXPECT_EQ(outcome.out.size(), expected.size());
  EXPECT_TRUE(outcome.out == expected);
}

TEST(ParentPipes, StdinEndingWhileTheFinalLineIsWrittenKeepsThatLinesCode) {
  // Standard error is full, so the process blocks inside its final line's write; standard input
  // ends right then. The line was under way first: its code must follow it, not the 0 of the end
  // of input.
  if (!canSeeBlockedWrites()) {
    GTEST_SKIP() << "seeing a thread blocked in a write needs Linux's /proc";
  }
  ScenarioFiles files(json{{"permission", {false}}});
  SimProcess process(files.arguments(), {.stderrFull = true});
  ASSERT_TRUE(process.waitUntilBlockedWritingStderr());
  process.closeStdin();
  // Time for an end of input that does not wait for the line to end the process.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(process.running());
  const Outcome outcome = process.finish();
  ASSERT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.exitCode, 2);
  EXPECT_EQ(outcome.err, "error:permission\n");
}

}  // namespace
}  // namespace sac::test
