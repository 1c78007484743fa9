// Declared from Apple's documentation; see ../README.md. Only what the macOS backend uses.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// coregraphics/cgdirectdisplayid
typedef uint32_t CGDirectDisplayID;

// Whether this process may record the screen; never asks the user (CGRequestScreenCaptureAccess
// would). Apple's page for it is not among the pages read; every binding of CoreGraphics read
// (objc2-core-graphics, core-graphics 0.25) gives it no arguments and a bool result.
bool CGPreflightScreenCaptureAccess(void);

#ifdef __cplusplus
}
#endif
