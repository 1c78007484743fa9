// A private PipeWire session for one test (or one suite), started and stopped through
// scripts/pipewire-session.sh, so nothing here can reach a session that a desktop user runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "child_process.hpp"

namespace sac::e2e {

inline constexpr const char* kSinkName = "sac_null_sink";
// With `surround`: outputs of other layouts beside the stereo default.
inline constexpr const char* kSink51Name = "sac_sink_51";
inline constexpr const char* kSink71Name = "sac_sink_71";

struct SessionOptions {
  bool daemon = true;  // false: private folders only, no PipeWire at all
  bool pulse = false;
  bool sink = true;
  bool surround = false;
  std::vector<std::string> deniedPrograms = {};
  // Held back by the daemon's access rules, and granted nothing by the session manager.
  std::vector<std::string> restrictedPrograms = {};
};

class PrivateSession {
 public:
  explicit PrivateSession(SessionOptions options = {});
  ~PrivateSession();
  PrivateSession(const PrivateSession&) = delete;
  PrivateSession& operator=(const PrivateSession&) = delete;

  const Environment& environment() const { return environment_; }
  const std::string& folder() const { return folder_; }
  // The PID the script recorded for `program` (pipewire, wireplumber, pipewire-pulse), or -1.
  pid_t recordedPid(const std::string& program) const;
  std::string path(const std::string& name) const { return folder_ + "/" + name; }

 private:
  std::string folder_;
  Environment environment_;
  bool started_ = false;
};

}  // namespace sac::e2e
