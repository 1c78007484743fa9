// The platform calls the set-up makes, read back from the call log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "scenario_files.hpp"
#include "sim_process.hpp"

namespace sac::test {
namespace {

using nlohmann::json;

// Runs the set-up until "ready", then ends the process through standard input.
void runUntilReady(const ScenarioFiles& files) {
  // The caller keeps the files, and the process is reaped before this returns, so the log is
  // complete when the caller reads it.
  SimProcess process(files.arguments());
  // Standard input may be closed only after "ready"; an earlier end could stop the process in the
  // middle of the set-up and cut the log short. A failed wait does not return, so the process is
  // still collected below.
  EXPECT_TRUE(process.waitForStderr("ready\n")) << process.err();
  process.closeStdin();
  const Outcome outcome = process.finish();
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.err, "ready\n");
}

TEST(SetUpCalls, PermissionMissingAtStartMakesNoContentQuery) {
  ScenarioFiles files(json{{"permission", {false}}});
  const Outcome outcome = runSim(files.arguments());
  EXPECT_EQ(outcome.exitCode, 2);
  // The check is the only entry, which shows that no later platform call was made.
  EXPECT_EQ(files.callLogText(), "{\"call\": \"preflight\", \"granted\": false}\n");
}

TEST(SetUpCalls, SuccessfulSetUpCallsInOrderWithEveryValue) {
  ScenarioFiles files(json{{"content", {{"displays", {7, 8}}, {"applications", json::array()}}}});
  runUntilReady(files);
  // Compared as text, so the order of calls, the order of keys and the spacing all count. Of
  // displays 7 and 8 the filter takes 7, the first.
  EXPECT_EQ(
      files.callLogText(),
      "{\"call\": \"preflight\", \"granted\": true}\n"
      "{\"call\": \"getShareableContent\", \"excludeDesktopWindows\": false, "
      "\"onScreenWindowsOnly\": false}\n"
      "{\"call\": \"contentFilter\", \"display\": 7, \"excludedApplications\": [], "
      "\"exceptingWindows\": []}\n"
      "{\"call\": \"streamConfiguration\", \"capturesAudio\": true, "
      "\"excludesCurrentProcessAudio\": true, \"sampleRate\": 24000, \"channelCount\": 1, "
      "\"width\": 2, \"height\": 2, \"minimumFrameInterval\": {\"value\": 1, \"timescale\": 1}}\n"
      "{\"call\": \"stream\"}\n"
      "{\"call\": \"addStreamOutput\", \"type\": 1, \"queue\": \"com.quorvane.audio\"}\n"
      "{\"call\": \"startCapture\"}\n");
}

TEST(SetUpCalls, FilterExcludesEveryApplicationOfTheParentAndOnlyThose) {
  // This test process is the sim's parent.
  const int parent = ::getpid();
  // The largest 32-bit process id, used for an application that belongs to neither the parent nor
  // the sim.
  const int neverAProcess = std::numeric_limits<std::int32_t>::max();
  // Three of the six entries name the parent: "parent" twice and its number once. Display 9 comes
  // before 7, which tells taking the first from taking the lowest.
  ScenarioFiles files(json{{"content",
                            {{"displays", {9, 7}},
                             {"applications",
                              {{{"pid", neverAProcess}},
                               {{"pid", "parent"}},
                               {{"pid", "self"}},
                               {{"pid", parent}},
                               {{"pid", 1}},
                               {{"pid", "parent"}}}}}}});
  runUntilReady(files);

  std::vector<json> filters;
  for (const json& call : files.calls()) {
    if (call["call"] == "contentFilter") filters.push_back(call);
  }
  // Stops the test here if there is no filter, since the lines below index the first one.
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0]["display"], 9);
  // One entry for each of the parent's applications, with duplicates kept; the sim itself, process
  // 1 and the unused id must be absent.
  EXPECT_EQ(filters[0]["excludedApplications"], json({parent, parent, parent}));
  EXPECT_EQ(filters[0]["exceptingWindows"], json::array());
}

}  // namespace
}  // namespace sac::test
