// The set-up's outcomes in-process, on a backend that answers as told: which permission checks
// it makes, whether it starts, and how the host hears of the result.
#include "capture/capture_setup.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/output_format.hpp"
#include "capture/timeline_writer.hpp"
#include "recording_host.hpp"

namespace sac {
namespace {

// Answers both backend calls from preset values and records what it was asked, so a test can check
// the calls as well as their effect. It never calls the listener itself.
class FakeBackend final : public CaptureBackend {
 public:
  // Successive answers of mayCapture; the last one repeats.
  std::vector<bool> permission{true};
  StartResult result{StartResult::Outcome::started, {}};

  // Doubles as the index of the next answer in permission.
  std::size_t permissionChecks = 0;
  std::vector<CaptureRequest> requests;
  // Null until start is called; from then on the fake shares ownership of it.
  std::shared_ptr<CaptureListener> listener;

  bool mayCapture() override {
    // permission must hold at least one entry, since size() - 1 would wrap round on an empty
    // vector. With {true, false}, three calls give true, false, false.
    const bool granted = permission[std::min(permissionChecks, permission.size() - 1)];
    ++permissionChecks;
    return granted;
  }

  StartResult start(const CaptureRequest& request,
                    std::shared_ptr<CaptureListener> given) override {
    requests.push_back(request);
    listener = std::move(given);
    return result;
  }
};

// What the backend's start answers. Plain text, not StartResult: GCC 12 at -O3 reports the
// std::string of a StartResult inside a table of cases as maybe used uninitialized.
struct StartAnswer {
  StartResult::Outcome outcome;
  const char* description;
};

// One row of the table: what the backend answers, then what must be seen afterwards. With reported
// empty the test returns before it looks at description and exitReason; with reported set,
// exitReason must be set too, because it is dereferenced.
struct SetUpCase {
  const char* name;
  std::vector<bool> permission;
  StartAnswer result;
  // Expected:
  std::size_t permissionChecks;
  bool started;  // whether start() was called
  bool ready;
  // Kept apart from exitReason, as a permission that changes between two checks makes them differ.
  std::optional<EndReason> reported;
  std::string description;
  std::optional<EndReason> exitReason;
  // Lets GoogleTest print a case by its name in place of its raw bytes.
  friend void PrintTo(const SetUpCase& c, std::ostream* os) { *os << c.name; }
};

class CaptureSetUpTest : public testing::TestWithParam<SetUpCase> {};

// The answers are put in place before setUpCapture because it asks for them during the call, and
// the checks directly after it rely on the outcome being known when it returns.
TEST_P(CaptureSetUpTest, EndsAsTheBackendAndThePermissionSay) {
  const SetUpCase& c = GetParam();
  FakeBackend backend;
  backend.permission = c.permission;
  backend.result = StartResult{c.result.outcome, c.result.description};
  test::RecordingHost host;

  setUpCapture(backend, host, std::make_shared<TimelineWriter>(host), ProcessId{4242});

  EXPECT_EQ(backend.permissionChecks, c.permissionChecks);
  ASSERT_EQ(backend.requests.size(), c.started ? 1u : 0u);
  EXPECT_EQ(host.readyCount, c.ready ? 1 : 0);
  if (!c.reported) {
    EXPECT_TRUE(host.ends.empty());
    return;
  }
  // Asserted, so that the test stops before reading ends[0] from an empty vector.
  ASSERT_EQ(host.ends.size(), 1u);
  EXPECT_EQ(host.ends[0].reported, *c.reported);
  EXPECT_EQ(host.ends[0].description, c.description);
  EXPECT_EQ(host.ends[0].exitReason, *c.exitReason);
}

using enum EndReason;
constexpr auto started = StartResult::Outcome::started;
// The underscore keeps this apart from EndReason's noOutput, which the using enum above brings
// into the same scope and the table also needs.
constexpr auto noOutput_ = StartResult::Outcome::noOutput;
constexpr auto failed = StartResult::Outcome::failed;

// The three checks in the failure rows are one before start and two after it: {true, false}
// answers true, false and, by repeating, false, so both reasons become permissionMissing. The last
// argument turns each row's name into a test name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, CaptureSetUpTest,
    testing::Values(
        SetUpCase{"started", {true}, {started, ""}, 1, true, true, std::nullopt, "", std::nullopt},
        SetUpCase{"permissionMissingNeverStarts",
                  {false, true},
                  {started, ""},
                  1,
                  false,
                  false,
                  permissionMissing,
                  "",
                  permissionMissing},
        // No output ends at once, even when the permission has gone meanwhile.
        SetUpCase{"noOutputAsksNoMore",
                  {true, false},
                  {noOutput_, ""},
                  1,
                  true,
                  false,
                  noOutput,
                  "",
                  noOutput},
        SetUpCase{"failureWithPermission",
                  {true},
                  {failed, "The stream broke.\nTwice."},
                  3,
                  true,
                  false,
                  captureFailed,
                  "The stream broke.\nTwice.",
                  captureFailed},
        SetUpCase{"failureWithEmptyDescription",
                  {true},
                  {failed, ""},
                  3,
                  true,
                  false,
                  captureFailed,
                  "",
                  captureFailed},
        SetUpCase{"failureAfterPermissionWithdrawn",
                  {true, false},
                  {failed, "Refused."},
                  3,
                  true,
                  false,
                  permissionMissing,
                  "Refused.",
                  permissionMissing},
        // The line follows the first check after the failure, the exit code the second.
        SetUpCase{"lineAndCodeFollowTheirOwnCheck",
                  {true, false, true},
                  {failed, "Gone."},
                  3,
                  true,
                  false,
                  permissionMissing,
                  "Gone.",
                  captureFailed},
        SetUpCase{"permissionBackForTheLineOnly",
                  {true, true, false},
                  {failed, "Gone."},
                  3,
                  true,
                  false,
                  captureFailed,
                  "Gone.",
                  permissionMissing}),
    [](const testing::TestParamInfo<SetUpCase>& info) { return info.param.name; });

// Both backends keep their default answers, so each set-up gets as far as start and leaves a
// request to inspect. The listener is compared by pointer: the backend must receive the very
// object passed in. The second set-up shows that an absent process ID stays absent in the request.
TEST(CaptureSetUp, AsksForTheExcludedTreeAtTheOutputRateAndHandsOverTheListener) {
  FakeBackend backend;
  test::RecordingHost host;
  auto listener = std::make_shared<TimelineWriter>(host);

  setUpCapture(backend, host, listener, ProcessId{4242});
  ASSERT_EQ(backend.requests.size(), 1u);
  EXPECT_EQ(backend.requests[0].excludedProcessTree, ProcessId{4242});
  EXPECT_EQ(backend.requests[0].sampleRate, 24000);
  EXPECT_EQ(backend.listener, listener);

  FakeBackend orphan;
  setUpCapture(orphan, host, listener, std::nullopt);
  ASSERT_EQ(orphan.requests.size(), 1u);
  EXPECT_EQ(orphan.requests[0].excludedProcessTree, std::nullopt);
}

}  // namespace
}  // namespace sac
