// Not one of Apple's headers: the availability marks the declarations beside it carry, each with
// the first macOS version that Apple's page for the declaration lists.
//
// The product runs on macOS 13 (CMAKE_OSX_DEPLOYMENT_TARGET). A Mac build warns about a use of
// anything newer without a run-time check; the type-check here runs for a non-Apple target,
// where availability is not checked, so what needs macOS 14 or later is marked unavailable
// outright: any use of it fails, and one that is meant must come with a check and a stand-in
// that knows of it.
#pragma once

#define SAC_SDK_MACOS_12_3 __attribute__((availability(macos, introduced = 12.3)))
#define SAC_SDK_MACOS_13_0 __attribute__((availability(macos, introduced = 13.0)))
#define SAC_SDK_MACOS_14_0 \
  __attribute__((unavailable("needs macOS 14.0; the product runs on macOS 13")))
#define SAC_SDK_MACOS_15_2 \
  __attribute__((unavailable("needs macOS 15.2; the product runs on macOS 13")))
