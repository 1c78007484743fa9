/* The cross build's windows.h: mingw-w64's, plus what the Windows SDK's windows.h does in C++ and
   mingw-w64's does not: the function-like macros min and max, unless the build defines NOMINMAX
   (prelude.h tells). A std::min( or std::max( in a file that meets windows.h then fails to
   compile here as it does under MSVC. cmake/mingw-w64-x86_64.cmake puts this directory ahead of
   the system headers. */
#include_next <windows.h>

#if defined(__cplusplus) && defined(SAC_MSVC_LIKE_MIN_MAX)
#ifndef max
#define max(a, b) (((a) > (b)) ? (a) : (b))
#endif
#ifndef min
#define min(a, b) (((a) < (b)) ? (a) : (b))
#endif
#endif
