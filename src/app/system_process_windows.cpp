// Process services on Windows.
//
// The parent: Windows keeps, for every process, the id of the process that created it
// (th32ParentProcessID in a Toolhelp snapshot). That id says nothing once the creator has ended,
// and Windows soon gives it to another process. So the id counts as our parent only while a
// process with it is alive and was created before us; a process created after us cannot have
// started us, it only inherited the number. When the parent has gone (or cannot be told apart
// from a newcomer) there is no tree to leave out but our own, and our own id is given: the
// capture then leaves out only this process and its descendants.
#include <windows.h>
// The SDK headers below build on windows.h.
#include <tlhelp32.h>

#include <optional>

#include "app/system_process.hpp"

namespace sac::app {
namespace {

std::optional<ULONGLONG> creationTime(HANDLE process) {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  return (ULONGLONG{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

// The creator's id from a snapshot of all processes, and whether a process with that id is alive.
struct Creator {
  DWORD id = 0;
  bool alive = false;
};

Creator creatorInSnapshot(DWORD self) {
  Creator creator;
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return creator;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) creator.id = entry.th32ParentProcessID;
  }
  if (creator.id != 0) {
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
      if (entry.th32ProcessID == creator.id) creator.alive = true;
    }
  }
  ::CloseHandle(snapshot);
  return creator;
}

// Whether the process `id` was created after us, so cannot be the one that created us. A
// process we may not even query (a protected one) is given the benefit of the doubt.
bool isYoungerThanUs(DWORD id) {
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) return false;
  const std::optional<ULONGLONG> theirs = creationTime(process);
  ::CloseHandle(process);
  const std::optional<ULONGLONG> ours = creationTime(::GetCurrentProcess());
  return theirs && ours && *theirs > *ours;
}

}  // namespace

ProcessId parentProcessId() {
  const DWORD self = ::GetCurrentProcessId();
  const Creator creator = creatorInSnapshot(self);
  if (!creator.alive || isYoungerThanUs(creator.id)) return self;
  return creator.id;
}

ProcessId ownProcessId() {
  return ::GetCurrentProcessId();
}

void ignoreBrokenPipes() {
  // Nothing to do: Windows never ends a process for writing to a pipe without a reader; the
  // write fails, and the host ends with code 0 on it.
}

}  // namespace sac::app
