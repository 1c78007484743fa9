/* Read first in every C++ file of the cross build (-include). Under MSVC, windows.h defines the
   macros min and max unless NOMINMAX is defined; mingw-w64's never does in C++, and libstdc++
   defines NOMINMAX itself as soon as any standard header is read. So whether the build asked for
   NOMINMAX is taken here, before any header can define it, and windows.h (the one beside this
   file) defines the two macros when it did not. */
#if !defined(NOMINMAX)
#define SAC_MSVC_LIKE_MIN_MAX 1
#endif
