// Declared from Apple's documentation; see ../README.md. Only what the macOS backend uses.
#pragma once

#include <stdbool.h>
#include <stdint.h>

// Nullability is clang's.
#if !defined(__clang__)
#define _Nullable
#endif

#ifdef __cplusplus
extern "C" {
#endif

// coregraphics/cgdirectdisplayid
typedef uint32_t CGDirectDisplayID;

// Whether this process may record the screen; never asks the user (CGRequestScreenCaptureAccess
// would). Apple's page for it is not among the pages read; every binding of CoreGraphics read
// (objc2-core-graphics, core-graphics 0.25) gives it no arguments and a bool result.
bool CGPreflightScreenCaptureAccess(void);

// coregraphics/cgerror: the result of a CoreGraphics call; kCGErrorSuccess when it worked.
typedef int32_t CGError;
enum { kCGErrorSuccess = 0 };

// coregraphics/cgdisplaychangesummaryflags and its removeflag: "The display has been removed
// from the active display list."
typedef uint32_t CGDisplayChangeSummaryFlags;
enum { kCGDisplayRemoveFlag = 1 << 5 };

// coregraphics/cgdisplayreconfigurationcallback: the display, what changed, and the user data
// given at registration.
typedef void (*CGDisplayReconfigurationCallBack)(CGDirectDisplayID display,
                                                 CGDisplayChangeSummaryFlags flags,
                                                 void* _Nullable userInfo);

// coregraphics/cgdisplayregisterreconfigurationcallback(_:_:): the callback is invoked, with
// userInfo, for each display added, removed or online whenever local displays are reconfigured.
CGError CGDisplayRegisterReconfigurationCallback(
    CGDisplayReconfigurationCallBack _Nullable callback, void* _Nullable userInfo);

#ifdef __cplusplus
}
#endif
