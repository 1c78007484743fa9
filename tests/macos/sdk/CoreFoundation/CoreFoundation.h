// Declared from Apple's documentation; see ../README.md. Only what the macOS backend uses.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Scalar types of the Carbon era that CoreMedia and CoreAudio still speak
// (kernel/macTypes: Boolean, UInt32, SInt32, Float64, OSStatus).
typedef unsigned char Boolean;
typedef unsigned int UInt32;
typedef signed int SInt32;
typedef double Float64;
typedef SInt32 OSStatus;
// kernel/1585186-anonymous (noErr): the status of a call that succeeded.
enum { noErr = 0 };

// corefoundation/cftyperef, corefoundation/cfallocator, corefoundation/cfindex
typedef const void *CFTypeRef;
typedef const struct __CFAllocator *CFAllocatorRef;
typedef long CFIndex;

// corefoundation/1521153-cfrelease: gives up one reference to a Core Foundation object.
void CFRelease(CFTypeRef cf);

#ifdef __cplusplus
}
#endif
