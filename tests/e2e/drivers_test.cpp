// The capture leaves the graph's scheduling as it found it: with players on two outputs, each
// output keeps driving itself and each player keeps following its own output, while the capture
// hears both players.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "e2e_support.hpp"

namespace sac::e2e {
namespace {

constexpr double kFirstTone = 440;
constexpr double kSecondTone = 1000;
constexpr double kAmplitude = Tone{}.leftAmplitude;
constexpr double kLevelToleranceDb = 1;
constexpr const char* kCaptureNodeName = "system-audio-capture";

struct NodeDrivers {
  std::string name;
  std::map<std::uint32_t, long> cyclesByDriver;
};

// Which driver each node followed over `seconds`, from PipeWire's profiler.
std::map<std::uint32_t, NodeDrivers> driversOfNodes(const PrivateSession& session, double seconds) {
  CaptureRun tool({SAC_E2E_GRAPH_DRIVERS, std::to_string(seconds)}, session.environment());
  EXPECT_EQ(
      tool.process().waitExit(std::chrono::milliseconds(static_cast<int>(seconds * 1000)) + 10s), 0)
      << tool.stderrText();
  const auto bytes = tool.bytesWhenClosed(5s);
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  std::map<std::uint32_t, NodeDrivers> nodes;
  std::uint32_t node = 0;
  std::uint32_t driver = 0;
  long cycles = 0;
  std::string name;
  while (lines >> node >> driver >> cycles && std::getline(lines >> std::ws, name)) {
    nodes[node].name = name;
    nodes[node].cyclesByDriver[driver] += cycles;
  }
  return nodes;
}

std::string describe(const std::map<std::uint32_t, NodeDrivers>& nodes) {
  std::ostringstream out;
  for (const auto& [id, node] : nodes) {
    out << "  " << id << " " << node.name << ":";
    for (const auto& [driver, cycles] : node.cyclesByDriver) {
      out << " driver " << driver << " (" << cycles << " cycles)";
    }
    out << "\n";
  }
  return out.str();
}

// The driver a node followed most of the time.
std::uint32_t mainDriver(const NodeDrivers& node) {
  std::uint32_t best = 0;
  long most = -1;
  for (const auto& [driver, cycles] : node.cyclesByDriver) {
    if (cycles > most) {
      best = driver;
      most = cycles;
    }
  }
  return best;
}

// In PipeWire 0.3.x every link between two running nodes puts them under one driver, whatever the
// link's properties (link.passive included): one capture node linked to players of two outputs
// would make the second output follow the first's driver.
TEST(Drivers, PlayersOnTwoOutputsKeepTheirOwnDriversAndAreBothHeard) {
  PrivateSession session({.surround = true});
  const auto first = toneFile(session, "first", {.frequency = kFirstTone, .seconds = 30});
  const auto second = toneFile(session, "second", {.frequency = kSecondTone, .seconds = 30});
  DetachedProcess onFirst({"/usr/bin/pw-play", "--target", kSinkName, first},
                          session.environment());
  DetachedProcess onSecond({"/usr/bin/pw-play", "--target", kSink51Name, second},
                           session.environment());
  ASSERT_TRUE(waitForSinkToPlay(session));
  std::this_thread::sleep_for(300ms);

  const auto before = driversOfNodes(session, 1.5);
  std::set<std::string> selfDriven;
  for (const auto& [id, node] : before) {
    if (mainDriver(node) == id) selfDriven.insert(node.name);
  }
  ASSERT_TRUE(selfDriven.contains(kSinkName) && selfDriven.contains(kSink51Name))
      << "the two outputs do not each drive themselves without the capture:\n"
      << describe(before);

  auto capture = spawnCapture(session);
  ASSERT_TRUE(capture->waitForReady(10s)) << capture->stderrText();
  const std::size_t from = bytesAtReady(*capture) + kBytesPerSecond;
  ASSERT_TRUE(capture->waitForBytes(from + kBytesPerSecond, 10s));
  const auto with = driversOfNodes(session, 1.5);

  bool captureSeen = false;
  for (const auto& [id, node] : with) {
    if (node.name == kCaptureNodeName) {
      captureSeen = true;
      continue;
    }
    const auto was = before.find(id);
    if (was == before.end()) continue;
    const std::uint32_t driver = mainDriver(was->second);
    for (const auto& [now, cycles] : node.cyclesByDriver) {
      EXPECT_EQ(now, driver) << node.name << " (" << id << ") followed driver " << now << " for "
                             << cycles << " cycles, not its own driver " << driver
                             << "\nbefore the capture:\n"
                             << describe(before) << "with the capture:\n"
                             << describe(with);
    }
  }
  EXPECT_TRUE(captureSeen) << "the capture's node never ran:\n" << describe(with);

  const auto heard = window(capture->bytes(), from, 1);
  for (double tone : {kFirstTone, kSecondTone}) {
    EXPECT_NEAR(decibels(toneAmplitude(heard, tone) / kAmplitude), 0, kLevelToleranceDb)
        << tone << " Hz";
  }
}

}  // namespace
}  // namespace sac::e2e
