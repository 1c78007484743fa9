// Activating the process-loopback audio client: an asynchronous request whose answer comes on a
// thread of the system's choosing, awaited here with a bound.
#pragma once

#include <windows.h>
// The SDK headers below build on windows.h.
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <chrono>
#include <functional>
#include <string>

#include "windows/com_ref.hpp"

namespace sac::windows {

struct Activation {
  ComRef<IAudioClient> client;  // set when the activation succeeded
  HRESULT result = E_FAIL;      // the request's failure, or the activation's own result
  std::string failedStep;       // what failed, in words, when `client` is not set
};

// How an activation request reaches the audio service, with ActivateAudioInterfaceAsync's
// arguments and contract: the system's own function in the product, a scripted device in tests.
using ActivateAudioInterface =
    std::function<HRESULT(LPCWSTR devicePath, REFIID interfaceId, PROPVARIANT* parameters,
                          IActivateAudioInterfaceCompletionHandler* handler,
                          IActivateAudioInterfaceAsyncOperation** operation)>;

// ActivateAudioInterfaceAsync itself.
ActivateAudioInterface systemActivation();

// An audio client that hears every process except `excludedProcess` and its descendants, asked
// for through `activate`. The calling thread must be in COM's multithreaded apartment.
Activation activateProcessLoopback(const ActivateAudioInterface& activate, DWORD excludedProcess,
                                   std::chrono::milliseconds bound);

}  // namespace sac::windows
