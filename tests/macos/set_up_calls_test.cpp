// The platform calls the set-up makes, read back from the call log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "scenario_files.hpp"
#include "sim_process.hpp"

namespace sac::test {
namespace {

using nlohmann::json;

// Runs the set-up until "ready", then ends the process through standard input.
void runUntilReady(const ScenarioFiles& files) {
  SimProcess process(files.arguments());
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
  EXPECT_EQ(files.callLogText(), "{\"call\": \"preflight\", \"granted\": false}\n");
}

TEST(SetUpCalls, SuccessfulSetUpCallsInOrderWithEveryValue) {
  ScenarioFiles files(json{{"content", {{"displays", {7, 8}}, {"applications", json::array()}}}});
  runUntilReady(files);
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
  const int neverAProcess = std::numeric_limits<std::int32_t>::max();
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
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0]["display"], 9);
  EXPECT_EQ(filters[0]["excludedApplications"], json({parent, parent, parent}));
  EXPECT_EQ(filters[0]["exceptingWindows"], json::array());
}

// The excluded applications of the one content filter the set-up made.
json excludedApplications(const ScenarioFiles& files) {
  std::vector<json> filters;
  for (const json& call : files.calls()) {
    if (call["call"] == "contentFilter") filters.push_back(call);
  }
  EXPECT_EQ(filters.size(), 1u);
  return filters.empty() ? json() : filters[0]["excludedApplications"];
}

struct TreeCase {
  const char* name;
  json processes;
  json applications;
  // As process identifiers; "parent" stands for this test process.
  std::vector<json> excluded;
};

void PrintTo(const TreeCase& c, std::ostream* os) {
  *os << c.name;
}

class ParentTreeTest : public testing::TestWithParam<TreeCase> {};

// The parent's helpers may play its sound as applications of their own; the filter leaves out
// every application whose process descends from the parent, and no other.
TEST_P(ParentTreeTest, FilterLeavesOutEveryApplicationOfTheParentsTree) {
  const int parent = ::getpid();
  ScenarioFiles files(
      json{{"content", {{"displays", {1}}, {"applications", GetParam().applications}}},
           {"processes", GetParam().processes}});
  runUntilReady(files);
  json expected = json::array();
  for (const json& pid : GetParam().excluded)
    expected.push_back(pid == "parent" ? json(parent) : pid);
  EXPECT_EQ(excludedApplications(files), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, ParentTreeTest,
    testing::Values(
        TreeCase{"ChildAndGrandchild",
                 {{{"pid", 7001}, {"parent", "parent"}},
                  {{"pid", 7002}, {"parent", 7001}},
                  {{"pid", 7003}, {"parent", 1}},
                  {{"pid", "parent"}, {"parent", 1}}},
                 {{{"pid", 7003}}, {{"pid", 7002}}, {{"pid", 7001}}, {{"pid", 1}}},
                 {7002, 7001}},
        // A sibling of the parent (same grandparent) is not of its tree.
        TreeCase{"SiblingStaysIn",
                 {{{"pid", "parent"}, {"parent", 500}}, {{"pid", 7010}, {"parent", 500}}},
                 {{{"pid", 7010}}, {{"pid", "parent"}}},
                 {"parent"}},
        // The kernel's process is its own parent: the walk must not loop.
        TreeCase{"LoopInTheTable",
                 {{{"pid", 0}, {"parent", 0}}, {{"pid", 7020}, {"parent", "parent"}}},
                 {{{"pid", 0}}, {{"pid", 7020}}},
                 {7020}},
        // The parent that has just ended is no longer listed: its application is still left out.
        TreeCase{"ParentNotListed", json::array(), {{{"pid", "parent"}}}, {"parent"}}),
    [](const testing::TestParamInfo<TreeCase>& info) { return info.param.name; });

// An application with no window on screen (minimised, on another Space, menu bar only) must still
// be found to be left out: the content query asks for every window.
TEST(SetUpCalls, ParentWithoutAWindowOnScreenIsLeftOut) {
  const int parent = ::getpid();
  ScenarioFiles files(
      json{{"content",
            {{"displays", {1}},
             {"applications", {{{"pid", "parent"}, {"windowOnScreen", false}}, {{"pid", 1}}}}}}});
  runUntilReady(files);
  EXPECT_EQ(excludedApplications(files), json({parent}));
}

// Where the parent's tree cannot be known, capturing would risk the parent hearing itself.
TEST(SetUpCalls, UnreadableProcessTableEndsBeforeAnyStream) {
  ScenarioFiles files(json{{"processes", "unreadable"}});
  const Outcome outcome = runSim(files.arguments());
  EXPECT_EQ(outcome.exitCode, 3);
  EXPECT_EQ(outcome.err,
            "error:The running processes could not be listed, so the parent's audio cannot be "
            "left out.\n");
  for (const json& call : files.calls()) EXPECT_NE(call["call"], "stream");
}

}  // namespace
}  // namespace sac::test
