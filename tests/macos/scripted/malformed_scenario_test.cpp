// A scenario the sim cannot follow is the harness's fault, not a capture outcome: one message on
// standard error, code 64, and no platform call made.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "scenario_files.hpp"
#include "sim_process.hpp"

namespace sac::test {
namespace {

// Differs from the 3 that the capture tests expect when a stream stops, so a broken scenario
// cannot pass for a capture result.
constexpr int kHarnessError = 64;

// The name doubles as the test's suffix, so it must be unique among the rows and hold only
// letters, digits and underscores.
struct Malformed {
  std::string name;
  std::string scenario;
  // Words the message must hold, so that it says what is wrong.
  std::string mentions;

  // GoogleTest finds this through argument-dependent lookup; without it a failing row would be
  // shown as raw bytes.
  friend void PrintTo(const Malformed& row, std::ostream* os) { *os << row.name; }
};

class MalformedScenarioTest : public testing::TestWithParam<Malformed> {};

// A failed ASSERT leaves only this helper: after a timeout the checks below are skipped, but the
// calling test carries on with its own.
void expectHarnessError(const Outcome& outcome, const std::string& mentions) {
  ASSERT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.exitCode, kHarnessError);
  EXPECT_EQ(outcome.out, "");
  EXPECT_TRUE(outcome.err.starts_with("system-audio-capture-sim: ")) << outcome.err;
  EXPECT_NE(outcome.err.find(mentions), std::string::npos) << outcome.err;
  // One line: the message is a single line feed-terminated line.
  EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
}

TEST_P(MalformedScenarioTest, EndsWithCode64BeforeAnyPlatformCall) {
  const Malformed& row = GetParam();
  TempFile scenario(row.scenario);
  TempFile log("");
  // The order of the arguments matters: the scenario's path comes first, the call log's second.
  expectHarnessError(runSim({scenario.path(), log.path()}), row.mentions);
  // The log was created empty, so it stays empty only if the sim recorded no call before it gave
  // up.
  EXPECT_EQ(log.read(), "");
}

// A complete format for the rows whose mistake lies elsewhere in the buffer, so that the message
// cannot be about a missing format field.
const std::string kFormat =
    R"({"formatID": 1819304813, "formatFlags": 9, "sampleRate": 24000, "channelsPerFrame": 1,
        "bitsPerChannel": 32})";

// Makes a scenario of one buffer event by joining text, so the argument must bring its own braces:
// {"frames": 1} becomes {"events": [{"buffer": {"frames": 1}}]}. Nothing is parsed here, which
// lets a row pass on values of the wrong type unchanged.
std::string withBuffer(const std::string& buffer) {
  return R"({"events": [{"buffer": )" + buffer + "}]}";
}

// The last column is matched as a substring, often the path of the offending value with indices
// from 0: in [true, 1] the second answer is wrong, hence permission[1]. PidOutOfRange uses
// 4294967296, which is 2 to the power 32; cut down to 32 bits it would turn into 0 and look like a
// valid pid. OddHex has three digits, which leaves half a byte over. A row added here should have
// a single mistake, or the message may name the other one.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, MalformedScenarioTest,
    testing::Values(
        Malformed{"NotJson", R"({"permission": [true)", "not valid JSON"},
        Malformed{"EmptyFile", "", "not valid JSON"},
        Malformed{"NotAnObject", "[true]", "scenario: expected an object"},
        Malformed{"PermissionWrongType", R"({"permission": "yes"})", "permission"},
        Malformed{"PermissionEmpty", R"({"permission": []})", "permission"},
        Malformed{"PermissionAnswerWrongType", R"({"permission": [true, 1]})", "permission[1]"},
        Malformed{"ContentWrongType", R"({"content": [7]})", "content"},
        Malformed{"DisplayWrongType", R"({"content": {"displays": ["7"]}})", "content.displays[0]"},
        Malformed{"UnknownPidName",
                  R"({"content": {"displays": [7], "applications": [{"pid": "grandparent"}]}})",
                  "grandparent"},
        Malformed{"PidOutOfRange",
                  R"({"content": {"displays": [7], "applications": [{"pid": 4294967296}]}})",
                  "pid"},
        Malformed{"AddStreamOutputUnknownValue", R"({"addStreamOutput": "maybe"})",
                  "addStreamOutput"},
        Malformed{"AddStreamOutputErrorWrongType", R"({"addStreamOutput": {"error": 5}})",
                  "addStreamOutput.error"},
        Malformed{"StartCaptureWrongType", R"({"startCapture": 1})", "startCapture"},
        Malformed{"EventsWrongType", R"({"events": {}})", "events"},
        Malformed{"EventOfNoKnownKind", R"({"events": [{"pause": 5}]})", "events[0]"},
        Malformed{"SleepNegative", R"({"events": [{"sleepMs": -1}]})", "sleepMs"},
        Malformed{"StopWrongType", R"({"events": [{"stop": null}]})", "stop"},
        Malformed{"ContentUnknownName", R"({"content": "later"})", "content"},
        Malformed{"StartCaptureUnknownName", R"({"startCapture": "never"})", "startCapture"},
        Malformed{"WindowOnScreenWrongType",
                  R"({"content": {"displays": [7], "applications": [{"pid": 1,
                     "windowOnScreen": 0}]}})",
                  "content.applications[0].windowOnScreen"},
        Malformed{"ProcessesUnknownName", R"({"processes": "hidden"})", "processes"},
        Malformed{"ProcessWithoutParent", R"({"processes": [{"pid": 5}]})", "processes[0].parent"},
        Malformed{"RemoveDisplayWrongType", R"({"events": [{"removeDisplay": "7"}]})",
                  "removeDisplay"},
        Malformed{"TwoKindsInOneEvent", R"({"events": [{"stop": "x", "removeDisplay": 7}]})",
                  "events[0]"},
        Malformed{"BadHexDigit",
                  withBuffer(R"({"format": )" + kFormat +
                             R"(, "frames": 1, "buffers": [{"hex": "zz00"}]})"),
                  "hex"},
        Malformed{"OddHex",
                  withBuffer(R"({"format": )" + kFormat +
                             R"(, "frames": 1, "buffers": [{"hex": "abc"}]})"),
                  "hex"},
        Malformed{"NullHexWithoutByteSize",
                  withBuffer(R"({"format": )" + kFormat +
                             R"(, "frames": 1, "buffers": [{"hex": null}]})"),
                  "byteSize"},
        Malformed{"UnknownFormatWord",
                  withBuffer(R"({"format": "mp3", "frames": 1, "buffers": []})"), "format"},
        Malformed{"UnknownSampleRateWord",
                  withBuffer(R"({"format": {"formatID": 1819304813, "formatFlags": 9,
                                 "sampleRate": "fast", "channelsPerFrame": 1,
                                 "bitsPerChannel": 32}, "frames": 1, "buffers": []})"),
                  "sampleRate"},
        Malformed{"FramesNotAnInteger",
                  withBuffer(R"({"format": )" + kFormat + R"(, "frames": 1.5, "buffers": []})"),
                  "frames"},
        Malformed{"FormatFieldMissing",
                  withBuffer(R"({"format": {"formatID": 1819304813}, "frames": 1, "buffers": []})"),
                  "formatFlags"}),
    [](const testing::TestParamInfo<Malformed>& info) { return info.param.name; });

// The log path is usable here, so the scenario's path is the only thing to complain about, and the
// message has to name that file.
TEST(MalformedScenario, MissingFile) {
  TempFile log("");
  expectHarnessError(runSim({testing::TempDir() + "no-such-scenario.json", log.path()}),
                     "no-such-scenario.json");
  EXPECT_EQ(log.read(), "");
}

// An empty object serves as a scenario without mistakes, which leaves the log as the only cause.
// Its folder does not exist, so the file cannot be created, and there is no log to read back
// afterwards.
TEST(MalformedScenario, CallLogThatCannotBeOpened) {
  TempFile scenario("{}");
  expectHarnessError(runSim({scenario.path(), testing::TempDir() + "no-such-folder/calls.log"}),
                     "call log");
}

TEST(MalformedScenario, WrongArgumentCount) {
  TempFile scenario("{}");
  // No argument and three arguments lie on either side of the two that the other tests pass. The
  // vector type is spelled out for each element because the loop could not deduce one from bare
  // braces.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{scenario.path(), "a", "b"}}) {
    // Both rounds expect the same message, so the argument count in the trace tells which one
    // failed.
    SCOPED_TRACE(arguments.size());
    expectHarnessError(runSim(arguments), "usage");
  }
}

}  // namespace
}  // namespace sac::test
