#include "pipewire/library_init.hpp"

#include <gtest/gtest.h>
#include <pipewire/pipewire.h>

#include <cstdio>
#include <cstdlib>

namespace sac::pw {
namespace {

// Standard error carries only our status lines. The parent's environment may ask the library
// for its most verbose log; making a context loads the configuration, its modules (real-time
// included) and plugins, each of which logs at that level when allowed to.
TEST(LibraryInit, TheLibraryWritesNothingToStandardErrorEvenWhenAskedToLogEverything) {
  ::setenv("PIPEWIRE_DEBUG", "*:5", 1);
  ::testing::internal::CaptureStderr();
  initialiseLibrary();
  initialiseLibrary();
  pw_log_warn("a warning the library would print");
  pw_loop* loop = pw_loop_new(nullptr);
  ASSERT_NE(loop, nullptr);
  pw_context* context =
      pw_context_new(loop, pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
  EXPECT_NE(context, nullptr);
  if (context != nullptr) pw_context_destroy(context);
  pw_loop_destroy(loop);
  std::fflush(stderr);
  const std::string written = ::testing::internal::GetCapturedStderr();
  ::unsetenv("PIPEWIRE_DEBUG");
  EXPECT_EQ(written, "");
}

}  // namespace
}  // namespace sac::pw
