// Declared from Apple's documentation; see ../README.md. Only what the macOS backend uses.
//
// sysctl(3) and Technical Q&A QA1123 ("Getting List of All Processes on Mac OS X",
// developer.apple.com/library/archive/qa/qa2001/qa1123.html): the name CTL_KERN, KERN_PROC,
// KERN_PROC_ALL lists every process as kinfo_proc entries, each with the process's identifier in
// kp_proc.p_pid and its parent's in kp_eproc.e_ppid. The entries hold far more; only those two
// fields are declared, so this layout is good for type-checking only, never for reading a table.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CTL_KERN 1
#define KERN_PROC 14
#define KERN_PROC_ALL 0

struct extern_proc {
  pid_t p_pid;
};

struct eproc {
  pid_t e_ppid;
};

struct kinfo_proc {
  struct extern_proc kp_proc;
  struct eproc kp_eproc;
};

// Reads (oldp, *oldlenp) and, when newp is given, sets a value; 0 on success, -1 with errno set
// (ENOMEM when oldp is too small for the value).
int sysctl(int* name, u_int namelen, void* oldp, size_t* oldlenp, void* newp, size_t newlen);

#ifdef __cplusplus
}
#endif
