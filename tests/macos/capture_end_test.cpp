// How a capture on the screen-capture service ends, or does not, once the set-up has asked: a
// completion that never comes, a display that goes away, and long silence, with the line and code
// a parent sees.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "scenario_files.hpp"
#include "sim_process.hpp"

namespace sac::test {
namespace {

using nlohmann::json;

struct SilentCompletion {
  const char* name;
  json scenario;
  std::string line;
};

// The platform never calls the completion handler: after the backend's time limit (10 s) the
// parent reads which step did not answer, and the process ends with 3. Both run at once, so the
// test waits for one limit, not two; the harness's own deadline (30 s) catches a wait without
// one.
TEST(CaptureEnd, ACompletionThatNeverComesEndsWithItsStepNamedAndCodeThree) {
  const std::vector<SilentCompletion> cases{
      {"content query",
       {{"content", "neverAnswers"}},
       "error:The screen-capture service did not answer the shareable content query in time.\n"},
      {"start",
       {{"startCapture", "neverAnswers"}},
       "error:The screen-capture service did not answer the start of the capture in time.\n"},
  };
  std::vector<std::unique_ptr<ScenarioFiles>> files;
  std::vector<std::unique_ptr<SimProcess>> processes;
  for (const SilentCompletion& silent : cases) {
    files.push_back(std::make_unique<ScenarioFiles>(silent.scenario));
    processes.push_back(std::make_unique<SimProcess>(files.back()->arguments()));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Outcome outcome = processes[i]->finish();
    ASSERT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, 3);
    EXPECT_EQ(outcome.err, cases[i].line);
    EXPECT_EQ(outcome.out, "");
  }
}

struct DisplayRemoval {
  const char* name;
  std::uint32_t removed;
  // The line that ends the process: the removal's, or the later stop's when the removal does
  // not concern the captured display.
  std::string line;
};

void PrintTo(const DisplayRemoval& removal, std::ostream* os) {
  *os << removal.name;
}

class DisplayRemovalTest : public testing::TestWithParam<DisplayRemoval> {};

TEST_P(DisplayRemovalTest, OnlyTheCapturedDisplaysRemovalEndsTheCapture) {
  // Display 7 is captured, display 8 is not. The pause lets the set-up report "ready" and start
  // watching before the removal; the stop comes well after it.
  ScenarioFiles files(json{{"content", {{"displays", {7, 8}}, {"applications", json::array()}}},
                           {"events",
                            {{{"sleepMs", 500}},
                             {{"removeDisplay", GetParam().removed}},
                             {{"sleepMs", 500}},
                             {{"stop", "The stream stopped later."}}}}});
  const Outcome outcome = runSim(files.arguments());
  ASSERT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.exitCode, 3);
  EXPECT_EQ(outcome.err, "ready\n" + GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Displays, DisplayRemovalTest,
    testing::Values(
        DisplayRemoval{"CapturedDisplay", 7,
                       "error:The display being captured was removed; its stream delivers no "
                       "more audio.\n"},
        DisplayRemoval{"OtherDisplay", 8, "error:The stream stopped later.\n"}),
    [](const testing::TestParamInfo<DisplayRemoval>& info) { return info.param.name; });

#if defined(SAC_SANITIZED_BUILD)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// On recent macOS nothing is delivered while nothing plays: a minute without a single buffer is
// an idle machine, not a dead capture, and must not end it. Audio that comes afterwards is
// written as usual.
TEST(CaptureEnd, AMinuteWithoutBuffersKeepsCapturing) {
  if (kSanitized) GTEST_SKIP() << "a minute of waiting is spent once, in the plain build";
  json events = json::array({{{"sleepMs", 61000}}});
  for (const json& buffer : constantBufferEvents(1, 0.5f, 240)) events.push_back(buffer);
  ScenarioFiles files(json{{"events", events}});
  SimProcess process(files.arguments());
  ASSERT_TRUE(process.waitForStderr("ready\n")) << process.err();
  std::this_thread::sleep_for(std::chrono::seconds(60));
  EXPECT_TRUE(process.running());
  EXPECT_TRUE(process.waitForStdoutBytes(480));
  process.closeStdin();
  const Outcome outcome = process.finish();
  ASSERT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.err, "ready\n");
  std::string expected;
  for (int i = 0; i < 240; ++i) expected += pcm16({16383});
  EXPECT_EQ(outcome.out, expected);
}

}  // namespace
}  // namespace sac::test
