#include <windows.h>

#include <cstdlib>

#include "app/exit_now.hpp"

namespace sac::app {

void exitNow(int code) {
  // Not ExitProcess (which std::_Exit reaches): it notifies every DLL that the process detaches,
  // while our other threads may be inside the audio stack; its documentation advises
  // TerminateProcess when the state of all threads is not known (ExitProcess, Remarks). A process
  // that terminates itself does not come back from the call.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
  std::_Exit(code);  // only if the system refused to end us
}

}  // namespace sac::app
