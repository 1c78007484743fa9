#include "pipewire/environment.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace sac::pw {
namespace {

constexpr std::array<std::string_view, 2> kDaemonLocation = {"PIPEWIRE_REMOTE",
                                                             "PIPEWIRE_RUNTIME_DIR"};
constexpr std::array<std::string_view, 2> kPipeWirePrefixes = {"PIPEWIRE_", "SPA_"};
// Read by the real-time module, which otherwise asks RTKit for our data thread's priority.
constexpr std::string_view kDisableRtkit = "DISABLE_RTKIT";
// libpipewire's switch for "the packaged configuration only".
constexpr const char* kNoUserConfig = "PIPEWIRE_NO_CONFIG";

}  // namespace

bool keepsInheritedVariable(std::string_view name) {
  for (std::string_view kept : kDaemonLocation) {
    if (name == kept) return true;
  }
  if (name == kDisableRtkit) return false;
  for (std::string_view prefix : kPipeWirePrefixes) {
    if (name.starts_with(prefix)) return false;
  }
  return true;
}

void neutraliseInheritedPipeWireSettings() {
  // Collected first: unsetenv rearranges the array being walked.
  std::vector<std::string> refused;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view assignment(*entry);
    const std::string_view name = assignment.substr(0, assignment.find('='));
    if (!keepsInheritedVariable(name)) refused.emplace_back(name);
  }
  for (const std::string& name : refused) ::unsetenv(name.c_str());
  ::setenv(kNoUserConfig, "true", 1);
}

}  // namespace sac::pw
