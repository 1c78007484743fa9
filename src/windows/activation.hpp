// Activating the process-loopback audio client: an asynchronous request whose answer comes on a
// thread of the system's choosing, awaited here with a bound.
#pragma once

#include <windows.h>
// The SDK headers below build on windows.h.
#include <audioclient.h>

#include <chrono>
#include <string>

#include "windows/com_ref.hpp"

namespace sac::windows {

struct Activation {
  ComRef<IAudioClient> client;  // set when the activation succeeded
  HRESULT result = E_FAIL;      // the request's failure, or the activation's own result
  std::string failedStep;       // what failed, in words, when `client` is not set
};

// An audio client that hears every process except `excludedProcess` and its descendants. The
// calling thread must be in COM's multithreaded apartment.
Activation activateProcessLoopback(DWORD excludedProcess, std::chrono::milliseconds bound);

}  // namespace sac::windows
