// Declared from Apple's documentation; see ../README.md. Only what the macOS backend uses.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// coregraphics/cgdirectdisplayid
typedef uint32_t CGDirectDisplayID;

// coregraphics/cgpreflightscreencaptureaccess(): whether this process may record the screen.
// Never asks the user (CGRequestScreenCaptureAccess would).
bool CGPreflightScreenCaptureAccess(void);

#ifdef __cplusplus
}
#endif
