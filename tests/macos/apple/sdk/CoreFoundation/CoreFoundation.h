// Declared from Apple's documentation; see ../README.md. Only what the macOS backend uses.
#pragma once

#include <stdint.h>

// Nullability is clang's; the C declarations here also serve GCC, which builds the sample-buffer
// adapter's test.
#if !defined(__clang__)
#define _Nullable
#define _Nonnull
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The scalar types that the CoreMedia and CoreAudioTypes pages below use (Boolean results,
// UInt32 fields, Float64 rates, OSStatus results); none has a page of its own among those read.
typedef unsigned char Boolean;
typedef unsigned int UInt32;
typedef signed int SInt32;
typedef double Float64;
typedef SInt32 OSStatus;
// The status of a call that succeeded.
enum { noErr = 0 };

// corefoundation/cftyperef; CFAllocator as the CoreMedia call below takes it; CFIndex as
// CMItemCount builds on it.
typedef const void* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef long CFIndex;

// corefoundation/cfrelease: gives up one reference to a Core Foundation object (never NULL).
void CFRelease(CFTypeRef cf);

// corefoundation/cfrunlooprun(): runs the current thread's run loop in the default mode until it
// is stopped or has no sources or timers left. On the main thread it also runs what is
// submitted to the main dispatch queue (dispatch/dispatch_get_main_queue).
void CFRunLoopRun(void);

#ifdef __cplusplus
}
#endif
