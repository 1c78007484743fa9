/*
 * Sets up a throwaway PipeWire session in its own temporary folder and tears it down again,
 * leaving the work to the session script. Construction makes the folder, reads the environment for
 * it from the script's `env` output, then runs `start` with flags built from the options. That
 * environment is also used for `stop`, which the destructor runs before deleting the folder.
 */
#include "private_session.hpp"

#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sac::e2e {
namespace {

using namespace std::chrono_literals;

std::string makeFolder() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/sac-pw-e2e-XXXXXX";
  // mkdtemp replaces the six X's in place, so `pattern` then holds the real folder name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// The script is the one description of the session's environment: take its export and unset
// lines rather than repeating them here.
Environment sessionEnvironment(const std::string& folder) {
  const std::string command = std::string("bash ") + SAC_E2E_SESSION_SCRIPT + " env " + folder;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::string text;
  std::array<char, 512> chunk{};
  while (std::fgets(chunk.data(), chunk.size(), pipe) != nullptr) text += chunk.data();
  if (::pclose(pipe) != 0) throw std::runtime_error("failed: " + command);

  std::vector<std::string> drop;
  std::vector<std::string> set;
  std::istringstream lines(text);
  std::string word;
  // Splits on whitespace, so a value must not contain any: `unset A B` puts A and B in `drop`, and
  // `export K=V` puts `K=V` in `set`.
  while (lines >> word) {
    if (word == "export") {
      lines >> word;
      set.push_back(word);
    } else if (word != "unset") {
      drop.push_back(word);
    }
  }
  return environmentWith(drop, set);
}

}  // namespace

// `folder_` is declared before `environment_`, so it exists by the time the script is asked about
// it.
PrivateSession::PrivateSession(SessionOptions options)
    : folder_(makeFolder()), environment_(sessionEnvironment(folder_)) {
  if (!options.daemon) {
    std::filesystem::create_directories(path("runtime"));
    std::filesystem::permissions(path("runtime"), std::filesystem::perms::owner_all);
    return;
  }
  std::vector<std::string> argv = {"/bin/bash", SAC_E2E_SESSION_SCRIPT, "start", folder_};
  if (options.pulse) argv.push_back("--pulse");
  if (!options.sink) argv.push_back("--no-sink");
  if (options.surround) argv.push_back("--surround");
  for (const auto& program : options.deniedPrograms) {
    argv.push_back("--deny");
    argv.push_back(program);
  }
  for (const auto& program : options.restrictedPrograms) {
    argv.push_back("--restrict");
    argv.push_back(program);
  }
  started_ = true;
  if (runToCompletion(argv, environment_, 30s) != 0) {
    // A constructor that throws gets no destructor call, so the folder and its logs remain to be
    // read.
    throw std::runtime_error("the private PipeWire session did not start; logs in " + folder_);
  }
}

PrivateSession::~PrivateSession() {
  if (started_) {
    runToCompletion({"/bin/bash", SAC_E2E_SESSION_SCRIPT, "stop", folder_}, environment_, 30s);
  }
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing, which in a destructor would
  // end the test program.
  std::filesystem::remove_all(folder_, ignored);
}

pid_t PrivateSession::recordedPid(const std::string& program) const {
  // Reads pairs of PID and name; a file that cannot be opened ends the loop at once and gives -1.
  std::ifstream pids(path("pids"));
  pid_t pid = -1;
  std::string name;
  while (pids >> pid >> name) {
    if (name == program) return pid;
  }
  return -1;
}

}  // namespace sac::e2e
