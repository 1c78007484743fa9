// Every way the process ends on its own, with the exact bytes on standard error and the code.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "scenario_files.hpp"
#include "sim_process.hpp"

namespace sac::test {
namespace {

using nlohmann::json;

// One row of the table below. It is an aggregate, so a row lists its values in member order, and a
// row that leaves out the last one gets false.
struct ExitPath {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // characters that GoogleTest accepts there.
  std::string name;
  json scenario;
  // The whole of standard error, with the closing newline. "ready" is not written here even where
  // it may come first.
  std::string stderrBytes;
  int exitCode;
  // A stop notice races the set-up's "ready" line, which may come before it, never after.
  bool readyMayAccompany = false;

  // GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
  // instead of dumping the members.
  friend void PrintTo(const ExitPath& path, std::ostream* os) { *os << path.name; }
};

class ExitPathTest : public testing::TestWithParam<ExitPath> {};

// Runs one row's scenario to its end and compares exit code, standard output and standard error
// with the row.
TEST_P(ExitPathTest, WritesItsLineAndEndsWithItsCode) {
  const ExitPath& path = GetParam();
  // Must outlive the run, since its destructor removes the scenario and the log that the process
  // is given by path.
  ScenarioFiles files(path.scenario);
  // Standard input stays open: the process must end through the path itself.
  const Outcome outcome = runSim(files.arguments());

  // A process that hangs is killed by finish() and has no exit code of its own, so the checks
  // below would only add misleading failures.
  ASSERT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.exitCode, path.exitCode);
  // No scenario in the table delivers a buffer, so a single byte here would be something other
  // than audio.
  EXPECT_EQ(outcome.out, "");
  if (path.readyMayAccompany) {
    // Accepts both "error:The stream stopped.\n" and the same line after "ready\n"; the streamed
    // text shows what came instead.
    EXPECT_TRUE(isLineWithOptionalReady(outcome.err, path.stderrBytes)) << outcome.err;
  } else {
    // An exact match, so a "ready" before the error fails the row too: these paths end before the
    // set-up is complete.
    EXPECT_EQ(outcome.err, path.stderrBytes);
  }
}

// The braces make an object with one key, because the inner list is a pair that starts with a
// string.
const json kContentError = {{"error", "The content query failed."}};
// The empty lists are spelled json::array() because bare braces would not give an array.
const json kNoDisplay = {{"displays", json::array()}, {"applications", json::array()}};

// Code 2 stands for missing permission and 3 for the other failures. The "permission" list answers
// successive checks: the first at the start, the next two in the failure handler. With {true,
// false, true} the start passes, the handler's first check picks "error:permission" and its second
// picks code 3. A list of two, such as {true, false}, expects line and code to agree, so its last
// answer has to hold for the third check as well. The display rows expect the same line and code
// with permission withdrawn, so that path must not turn into a permission error.
INSTANTIATE_TEST_SUITE_P(
    EveryExit, ExitPathTest,
    testing::Values(
        ExitPath{"PermissionMissingAtStart", {{"permission", {false}}}, "error:permission\n", 2},
        ExitPath{"ContentErrorWithPermission",
                 {{"content", kContentError}},
                 "error:The content query failed.\n",
                 3},
        ExitPath{"ContentErrorWithoutPermission",
                 {{"permission", {true, false}}, {"content", kContentError}},
                 "error:permission\n",
                 2},
        ExitPath{"ContentErrorWinsOverContent",
                 {{"content",
                   {{"error", "Both came."}, {"displays", {7}}, {"applications", json::array()}}}},
                 "error:Both came.\n",
                 3},
        ExitPath{"ContentWithNeitherContentNorError",
                 {{"content", json::object()}},
                 "error:The shareable content query returned neither content nor an error.\n",
                 3},
        ExitPath{"NoDisplay",
                 {{"content", kNoDisplay}},
                 "error:No display is available to capture audio from.\n",
                 3},
        ExitPath{"NoDisplayAfterPermissionWithdrawn",
                 {{"permission", {true, false}}, {"content", kNoDisplay}},
                 "error:No display is available to capture audio from.\n",
                 3},
        ExitPath{"RegistrationErrorWithPermission",
                 {{"addStreamOutput", {{"error", "The output was refused."}}}},
                 "error:The output was refused.\n",
                 3},
        ExitPath{"RegistrationErrorWithoutPermission",
                 {{"permission", {true, false}},
                  {"addStreamOutput", {{"error", "The output was refused."}}}},
                 "error:permission\n",
                 2},
        ExitPath{"RegistrationErrorWithoutObject",
                 {{"addStreamOutput", {{"errorWithoutObject", true}}}},
                 "error:The audio output could not be added to the capture stream.\n",
                 3},
        ExitPath{"StartErrorWithPermission",
                 {{"startCapture", {{"error", "The stream did not start."}}}},
                 "error:The stream did not start.\n",
                 3},
        ExitPath{"StartErrorWithoutPermission",
                 {{"permission", {true, false}},
                  {"startCapture", {{"error", "The stream did not start."}}}},
                 "error:permission\n",
                 2},
        ExitPath{"StreamStopWithError",
                 {{"events", {{{"stop", "The stream stopped."}}}}},
                 "error:The stream stopped.\n",
                 3,
                 true},
        ExitPath{
            "StreamStopWithEmptyDescription", {{"events", {{{"stop", ""}}}}}, "error:\n", 3, true},
        // The line follows the first check of the failure handler, the code the second.
        ExitPath{"PermissionGrantedBetweenTheTwoChecks",
                 {{"permission", {true, false, true}}, {"content", kContentError}},
                 "error:permission\n",
                 3},
        ExitPath{"PermissionWithdrawnBetweenTheTwoChecks",
                 {{"permission", {true, true, false}}, {"content", kContentError}},
                 "error:The content query failed.\n",
                 2},
        // Descriptions go out unaltered.
        ExitPath{"EmptyDescription", {{"content", {{"error", ""}}}}, "error:\n", 3},
        ExitPath{"MultiLineDescription",
                 {{"content", {{"error", "first line\nsecond line\n"}}}},
                 "error:first line\nsecond line\n\n",
                 3},
        ExitPath{
            "NonAsciiDescription",
            {{"content",
              {{"error",
                "Aufnahme verweigert \xE2\x80\x93 \xE7\x94\xBB\xE9\x9D\xA2 "
                "\xF0\x9F\x8E\xA7"}}}},
            "error:Aufnahme verweigert \xE2\x80\x93 \xE7\x94\xBB\xE9\x9D\xA2 \xF0\x9F\x8E\xA7\n",
            3}),
    [](const testing::TestParamInfo<ExitPath>& info) { return info.param.name; });

}  // namespace
}  // namespace sac::test
