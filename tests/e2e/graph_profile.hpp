// Whether the graph kept its pace, as PipeWire's own profiler saw it: every cycle on time and
// every node (players included) finished in every cycle. A node that misses its cycle is what a
// listener hears as a dropout.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "child_process.hpp"
#include "private_session.hpp"

namespace sac::e2e {

struct GraphProfile {
  std::size_t cycles = 0;
  std::size_t lateCycles = 0;
  std::size_t unfinishedNodeCycles = 0;  // one count per node per cycle it did not finish
  // The driver's cycle length (quantum / rate) in the first and the last cycle profiled.
  double firstPeriodUs = 0;
  double lastPeriodUs = 0;
};

// Reads a pw-profiler log (PipeWire 0.3.x: 4 driver columns, then 8 per follower node).
GraphProfile readGraphProfile(const std::string& path);

// pw-profiler running in the session's folder (it also writes plot scripts where it runs).
class GraphProfiler {
 public:
  explicit GraphProfiler(const PrivateSession& session);
  // What the profiler has written so far (it writes as it goes, in blocks).
  GraphProfile sofar() const { return readGraphProfile(log_); }
  GraphProfile stop();

 private:
  std::string log_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace sac::e2e
