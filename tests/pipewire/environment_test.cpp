#include "pipewire/environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace sac::pw {
namespace {

TEST(KeepsInheritedVariable, OnlyWhatLeadsToTheDaemonPassesOfPipeWiresOwn) {
  struct Case {
    const char* name;
    bool kept;
  };
  const Case cases[] = {
      {"PIPEWIRE_REMOTE", true},
      {"PIPEWIRE_RUNTIME_DIR", true},
      {"XDG_RUNTIME_DIR", true},
      {"USERPROFILE", true},
      {"HOME", true},
      {"PATH", true},
      {"PIPEWIRE_PROPS", false},
      {"PIPEWIRE_AUTOCONNECT", false},
      {"PIPEWIRE_NODE", false},
      {"PIPEWIRE_LATENCY", false},
      {"PIPEWIRE_RATE", false},
      {"PIPEWIRE_QUANTUM", false},
      {"PIPEWIRE_CONFIG_NAME", false},
      {"PIPEWIRE_CONFIG_DIR", false},
      {"PIPEWIRE_CONFIG_PREFIX", false},
      {"PIPEWIRE_NO_CONFIG", false},
      {"PIPEWIRE_DEBUG", false},
      {"PIPEWIRE_LOG", false},
      {"PIPEWIRE_MODULE_DIR", false},
      {"PIPEWIRE_CPU", false},
      {"PIPEWIRE_VM", false},
      {"PIPEWIRE_CORE", false},
      {"PIPEWIRE_SOMETHING_NEW", false},
      {"SPA_PLUGIN_DIR", false},
      {"SPA_SUPPORT_LIB", false},
      {"DISABLE_RTKIT", false},
      // Only whole prefixes count.
      {"PIPEWIRE", true},
      {"MY_PIPEWIRE_PROPS", true},
      {"PIPEWIRE_REMOTE_X", false},
  };
  for (const Case& c : cases) EXPECT_EQ(keepsInheritedVariable(c.name), c.kept) << c.name;
}

TEST(NeutraliseInheritedPipeWireSettings, RemovesWhatItRefusesKeepsTheRestAndSkipsUserConfig) {
  ::setenv("PIPEWIRE_PROPS", "{ node.autoconnect = true }", 1);
  ::setenv("PIPEWIRE_LATENCY", "128/48000", 1);
  ::setenv("SPA_PLUGIN_DIR", "/elsewhere", 1);
  ::setenv("DISABLE_RTKIT", "1", 1);
  ::setenv("PIPEWIRE_REMOTE", "pipewire-0", 1);
  ::setenv("PIPEWIRE_NO_CONFIG", "false", 1);
  ::setenv("SAC_TEST_UNRELATED", "kept", 1);

  neutraliseInheritedPipeWireSettings();

  for (const char* name :
       {"PIPEWIRE_PROPS", "PIPEWIRE_LATENCY", "SPA_PLUGIN_DIR", "DISABLE_RTKIT"}) {
    EXPECT_EQ(std::getenv(name), nullptr) << name;
  }
  EXPECT_STREQ(std::getenv("PIPEWIRE_REMOTE"), "pipewire-0");
  EXPECT_STREQ(std::getenv("SAC_TEST_UNRELATED"), "kept");
  EXPECT_STREQ(std::getenv("PIPEWIRE_NO_CONFIG"), "true");
  ::unsetenv("PIPEWIRE_REMOTE");
  ::unsetenv("PIPEWIRE_NO_CONFIG");
  ::unsetenv("SAC_TEST_UNRELATED");
}

}  // namespace
}  // namespace sac::pw
