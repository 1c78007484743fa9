// How the process lives and ends with its parent: standard input's end, bytes on standard input,
// a reader of standard output that goes away, and a stream that stops while audio flows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "scenario_files.hpp"
#include "sim_process.hpp"

namespace sac::test {
namespace {

using nlohmann::json;

std::string randomBytes(std::size_t count) {
  std::mt19937 generator(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(byte(generator));
  return bytes;
}

// More than a pipe holds, so the process is still writing when its reader goes.
constexpr std::size_t kManyBytes = 256 * 1024;

TEST(Lifetime, StdinAtEndFromTheStartEndsWithCodeZero) {
  ScenarioFiles files(json::object());
  SimProcess process(files.arguments());
  process.closeStdin();
  const Outcome outcome = process.finish();
  ASSERT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.exitCode, 0);
  // The end of input races the set-up: it may end the process before or after "ready".
  EXPECT_TRUE(outcome.err == "" || outcome.err == "ready\n") << outcome.err;
  EXPECT_EQ(outcome.out, "");
}

TEST(Lifetime, StdinClosedAfterReadyEndsWithCodeZeroAndReadyOnce) {
  // A parent may hand over a non-blocking pipe end: its end still ends the process.
  for (const bool nonBlocking : {false, true}) {
    SCOPED_TRACE(nonBlocking ? "non-blocking standard input" : "blocking standard input");
    ScenarioFiles files(json::object());
    SimProcess process(files.arguments(), {.nonBlockingStdin = nonBlocking});
    ASSERT_TRUE(process.waitForStderr("ready\n")) << process.err();
    process.closeStdin();
    const Outcome outcome = process.finish();
    ASSERT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.err, "ready\n");
  }
}

TEST(Lifetime, BytesOnStdinDoNotEndTheCapture) {
  // The stop ends the process only if the bytes, written well before it, did not.
  ScenarioFiles files(json{{"events", {{{"sleepMs", 500}}, {{"stop", "still capturing"}}}}});
  SimProcess process(files.arguments());
  EXPECT_TRUE(process.writeStdin(randomBytes(kManyBytes)));
  const Outcome outcome = process.finish();
  ASSERT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.exitCode, 3);
  EXPECT_TRUE(isLineWithOptionalReady(outcome.err, "error:still capturing\n")) << outcome.err;
}

TEST(Lifetime, StdinClosedAfterBytesEndsWithCodeZero) {
  ScenarioFiles files(json::object());
  SimProcess process(files.arguments());
  ASSERT_TRUE(process.waitForStderr("ready\n")) << process.err();
  ASSERT_TRUE(process.writeStdin(randomBytes(kManyBytes)));
  process.closeStdin();
  const Outcome outcome = process.finish();
  ASSERT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.err, "ready\n");
}

TEST(Lifetime, StdoutReaderGoingAwayWhileBuffersFlowEndsWithCodeZeroAndNoLine) {
  // 200 buffers of 480 frames make 192000 bytes of audio.
  ScenarioFiles files(json{{"events", constantBufferEvents(200, 0.5f, 480)}});
  SimProcess process(files.arguments());
  ASSERT_TRUE(process.waitForStdoutBytes(1));
  process.closeStdoutReader();
  // Standard input stays open: only the failed write can end the process.
  const Outcome outcome = process.finish();
  ASSERT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(outcome.err == "" || outcome.err == "ready\n") << outcome.err;
}

TEST(Lifetime, StopWithErrorWhileBuffersFlow) {
  // Enough audio that the writer is still busy with earlier buffers when the stop is due, and no
  // more than the core's queue keeps (the scripted platform delivers far faster than real time).
  json events = constantBufferEvents(60, 0.5f, 2400);
  events.push_back({{"stop", "The stream stopped while audio flowed."}});
  for (const json& late : constantBufferEvents(20, -1.0f, 2)) events.push_back(late);
  ScenarioFiles files(json{{"events", events}});
  const Outcome outcome = runSim(files.arguments());

  ASSERT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.exitCode, 3);
  EXPECT_TRUE(
      isLineWithOptionalReady(outcome.err, "error:The stream stopped while audio flowed.\n"))
      << outcome.err;
  // Every buffer before the stop is written, none after it.
  std::string expected;
  for (int i = 0; i < 60 * 2400; ++i) expected += pcm16({16383});
  EXPECT_EQ(outcome.out.size(), expected.size());
  EXPECT_TRUE(outcome.out == expected);
}

}  // namespace
}  // namespace sac::test
