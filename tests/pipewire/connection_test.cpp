#include "pipewire/connection.hpp"

#include <gtest/gtest.h>

namespace sac::pw {
namespace {

TEST(AccessAwaitsGrant, EveryAccessButTheGrantedOneHoldsTheClientBack) {
  EXPECT_FALSE(accessAwaitsGrant(nullptr)) << "no access module";
  EXPECT_FALSE(accessAwaitsGrant("unrestricted"));
  EXPECT_TRUE(accessAwaitsGrant("restricted"));
  EXPECT_TRUE(accessAwaitsGrant("flatpak"));
  EXPECT_TRUE(accessAwaitsGrant("portal"));
}

}  // namespace
}  // namespace sac::pw
