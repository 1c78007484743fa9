/*
 * Runs pw-profiler beside a session and reduces its tab-separated log to a few figures: cycles,
 * late cycles, unfinished node cycles, and the first and last period. The constructor starts the
 * process, and stop() interrupts it, waits for its exit and only then parses the log, so no
 * half-written line is read.
 */
#include "graph_profile.hpp"

#include <signal.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace sac::e2e {
namespace {

using namespace std::chrono_literals;

constexpr double kLateFactor = 1.3;  // pw-profiler's own threshold for a late cycle
constexpr int kFinished = 3;
constexpr std::size_t kDriverColumns = 4;
constexpr std::size_t kFollowerColumns = 8;

std::vector<std::string> columns(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, '\t')) out.push_back(field);
  return out;
}

}  // namespace

GraphProfile readGraphProfile(const std::string& path) {
  std::ifstream file(path);
  GraphProfile profile;
  std::string line;
  // The first cycle is measured against a start that the profiler did not see.
  std::getline(file, line);
  while (std::getline(file, line)) {
    const auto c = columns(line);
    if (c.size() < kDriverColumns) continue;
    ++profile.cycles;
    const double period = std::stod(c[3]);
    if (profile.cycles == 1) profile.firstPeriodUs = period;
    profile.lastPeriodUs = period;
    // With a period of 1000, a value above 1300 in either of the first two columns makes the cycle
    // late, counted once even if both exceed it.
    if (std::stod(c[0]) > kLateFactor * period || std::stod(c[1]) > kLateFactor * period) {
      ++profile.lateCycles;
    }
    // Follower groups start at columns 4, 12, 20 and so on; an incomplete last group is skipped.
    for (std::size_t i = kDriverColumns; i + kFollowerColumns <= c.size(); i += kFollowerColumns) {
      if (c[i] == " " || c[i].empty()) continue;
      if (std::stoi(c[i + 6]) != kFinished) ++profile.unfinishedNodeCycles;
    }
  }
  return profile;
}

GraphProfiler::GraphProfiler(const PrivateSession& session)
    : log_(session.path("profile.log")),
      process_(std::make_unique<ChildProcess>(
          std::vector<std::string>{"/usr/bin/pw-profiler", "-o", log_}, session.environment(),
          StdioPlan{.workingDirectory = session.folder()})) {}

GraphProfile GraphProfiler::stop() {
  // pw-profiler writes its log as it goes and ends cleanly on an interrupt.
  process_->signalGroup(SIGINT);
  if (process_->waitExit(5s) != 0) throw std::runtime_error("pw-profiler did not end cleanly");
  return readGraphProfile(log_);
}

}  // namespace sac::e2e
