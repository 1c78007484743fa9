/*
 * Pins down the rules that turn PipeWire names, process ids and metadata into capture decisions:
 * which sides a channel feeds, whose sound is left out, and which applications and sinks are
 * offered. Rules with many inputs are checked from a table, and a failing row prints its input.
 * The tests that depend on process ancestry share a fixture with a small fake process tree, which
 * a test may extend, even after its ProcessTree has been made.
 */
#include "pipewire/capture_rules.hpp"

#include <gtest/gtest.h>

#include "fake_proc.hpp"
#include "pipewire/process_tree.hpp"

namespace sac::pw {
namespace {

TEST(SidesForChannel, LinksByChannelNameAndDropsLfe) {
  const CaptureSides left{.left = true, .right = false};
  const CaptureSides right{.left = false, .right = true};
  const CaptureSides both{.left = true, .right = true};
  const CaptureSides none{};
  struct Case {
    const char* channel;
    CaptureSides sides;
  };
  // A name that is not recognised feeds both sides, so its sound still gets through: "AUX3", the
  // empty name and "fl" all do, the last because matching is case-sensitive. Of these names, the
  // two LFE ones alone feed neither side.
  const Case cases[] = {
      {"FL", left}, {"FR", right}, {"RL", left},  {"SR", right},  {"MONO", both},
      {"FC", both}, {"RC", both},  {"LFE", none}, {"LFE2", none}, {"AUX3", both},
      {"", both},   {"fl", both},  {"FLC", left}, {"FRC", right},
  };
  for (const Case& c : cases) EXPECT_EQ(sidesForChannel(c.channel), c.sides) << c.channel;
}

TEST(ExcludedRoots, HoldsTheExcludedApplicationsAndOurselvesWhenAsked) {
  ContentFilter filter;
  // 0 and -5 cannot be the id of an application, so they must be dropped instead of becoming
  // roots. The current process id is passed in as 77, which keeps the result independent of the
  // real one.
  filter.excludedApplications = {{200}, {201}, {0}, {-5}};
  StreamConfiguration configuration;
  configuration.excludesCurrentProcessAudio = true;
  EXPECT_EQ(excludedRoots(filter, configuration, 77), (std::set<pid_t>{77, 200, 201}));
  configuration.excludesCurrentProcessAudio = false;
  EXPECT_EQ(excludedRoots(filter, configuration, 77), (std::set<pid_t>{200, 201}));
}

class PlayerExclusion : public ::testing::Test {
 protected:
  // Two branches hang below init: 200 with its child 300, and 500 alone. With 200 as the root, 300
  // is excluded only through its parent, while 500 shares nothing with them but init.
  void SetUp() override {
    proc.add(1, 0, "init");
    proc.add(200, 1, "parent");
    proc.add(300, 200, "helper");
    proc.add(500, 1, "other");
  }
  testing::FakeProc proc;
};

TEST_F(PlayerExclusion, AnyOfTheFourProcessIdsPlacesThePlayer) {
  const ProcessTree tree(proc.path());
  const std::set<pid_t> roots{200};
  struct Case {
    const char* what;
    PlayerIdentity player;
    bool excluded;
  };
  // One id inside an excluded tree is enough, even when the others point elsewhere: {500, none,
  // 300, 500} is excluded because 300 descends from 200. An id that is not set counts neither way.
  const Case cases[] = {
      {"node process id", {.nodeProcessId = 300}, true},
      {"node socket pid", {.nodeSecurityPid = 300}, true},
      {"client process id", {.clientProcessId = 200}, true},
      {"client socket pid", {.clientSecurityPid = 300}, true},
      {"unrelated everywhere", {500, 500, 500, 500}, false},
      {"unrelated but one", {500, std::nullopt, 300, 500}, true},
      {"nothing known", {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isExcludedPlayer(c.player, roots, tree), c.excluded) << c.what;
  }
  EXPECT_FALSE(isExcludedPlayer({.nodeProcessId = 300}, {}, tree)) << "no roots, nothing excluded";
}

// Each client is followed by its ancestors, nearest first, and an id already listed is not
// repeated. So 300 brings in 200, 301 adds only itself, and 500 stands alone because its parent is
// init.
TEST_F(PlayerExclusion, ApplicationsAreClientProcessesAndTheirAncestorsButInit) {
  proc.add(301, 200, "second helper");
  const ProcessTree tree(proc.path());
  auto pids = [](const std::vector<RunningApplication>& applications) {
    std::vector<pid_t> out;
    for (const RunningApplication& application : applications) out.push_back(application.processID);
    return out;
  };
  // The parent (200) talks to no daemon, yet is offered once, beside both of its helpers.
  EXPECT_EQ(pids(applicationsFromClientProcesses({300, 301, 500}, tree)),
            (std::vector<pid_t>{300, 200, 301, 500}));
  // A player two levels down (an app's helper spawning the audio process) reaches the app.
  proc.add(401, 301, "audio service");
  // The tree was made before 401 was added, so this holds only if ProcessTree looks up parents
  // when asked, not from a copy taken at construction.
  EXPECT_EQ(pids(applicationsFromClientProcesses({401}, tree)),
            (std::vector<pid_t>{401, 301, 200}));
  // init appears when it is a client itself; a gone process stands alone.
  EXPECT_EQ(pids(applicationsFromClientProcesses({1, 999}, tree)), (std::vector<pid_t>{1, 999}));
}

TEST(ParsePid, AcceptsPositiveDecimalsOnly) {
  struct Case {
    const char* text;
    std::optional<pid_t> pid;
  };
  // The whole text must be the number: "12ab" and " 12" fail although a lenient parser would read
  // 12 from both. 99999999999 does not fit a 32-bit pid_t and must be refused, not wrapped into
  // another process's id.
  const Case cases[] = {{"4242", 4242},          {"0", std::nullopt},
                        {"-3", std::nullopt},    {"12ab", std::nullopt},
                        {"", std::nullopt},      {" 12", std::nullopt},
                        {nullptr, std::nullopt}, {"99999999999", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(parsePid(c.text), c.pid) << (c.text ? c.text : "null");
}

TEST(DefaultSinkName, ReadsTheNameOfTheMetadataValue) {
  struct Case {
    const char* json;
    std::optional<std::string> name;
  };
  // Only a string under the top-level "name" key counts, so the nested "inner" is passed over for
  // "outer" and the number 42 gives nothing. Escapes are decoded, and malformed or null input
  // gives an empty optional.
  const Case cases[] = {
      {R"({"name":"sac_null_sink"})", "sac_null_sink"},
      {R"({ "name": "alsa_output.pci-0000_00_1f.3.analog-stereo" })",
       "alsa_output.pci-0000_00_1f.3.analog-stereo"},
      {R"({"name":"with \"quotes\""})", R"(with "quotes")"},
      {R"({"other":{"name":"inner"},"name":"outer"})", "outer"},
      {R"({"other":"x"})", std::nullopt},
      {R"({"name":42})", std::nullopt},
      {R"(not json)", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(defaultSinkName(c.json), c.name) << (c.json ? c.json : "null");
}

TEST(DisplaysFromSinks, PutsTheDefaultSinkFirstAndKeepsTheRestInOrder) {
  const std::vector<SinkNode> sinks{{30, "hdmi"}, {31, "speakers"}, {32, "usb"}};
  auto ids = [](const std::vector<Display>& displays) {
    std::vector<std::uint32_t> out;
    for (const Display& display : displays) out.push_back(display.displayID);
    return out;
  };
  // "usb" moves 32 to the front while 30 and 31 keep their order. With no default, or one that
  // matches no sink, the list stays as it was.
  EXPECT_EQ(ids(displaysFromSinks(sinks, "usb")), (std::vector<std::uint32_t>{32, 30, 31}));
  EXPECT_EQ(ids(displaysFromSinks(sinks, std::nullopt)), (std::vector<std::uint32_t>{30, 31, 32}));
  EXPECT_EQ(ids(displaysFromSinks(sinks, "gone")), (std::vector<std::uint32_t>{30, 31, 32}));
  EXPECT_TRUE(displaysFromSinks({}, "usb").empty());
}

}  // namespace
}  // namespace sac::pw
