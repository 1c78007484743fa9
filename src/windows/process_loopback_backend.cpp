#include "windows/process_loopback_backend.hpp"

#include <windows.h>
// The SDK headers below build on windows.h.
#include <audioclient.h>

#include <chrono>
#include <string_view>
#include <utility>

#include "windows/activation.hpp"
#include "windows/loopback_capture.hpp"
#include "windows/system_text.hpp"
#include "windows/wave_format.hpp"

namespace sac::windows {
namespace {

// The audio service answers an activation within milliseconds; this only bounds a hang.
constexpr std::chrono::milliseconds kActivationBound{10000};

// How much audio the engine keeps for us while the reader of the output is slow (in 100 ns
// units): two seconds, as on other systems. Longer stalls lose the newest audio of the stall.
constexpr REFERENCE_TIME kEngineBuffer = 2 * 10'000'000;

// Loopback of what plays, woken by an event per packet, converted by the engine to the format we
// ask for (process loopback has no mix format of its own), with its better resampler.
constexpr DWORD kStreamFlags = AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK |
                               AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                               AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;

// A refusal (E_ACCESSDENIED) is remembered: it is the one failure that means we may not capture.
StartResult failure(std::atomic<bool>& refused, std::string_view whatFailed, HRESULT code) {
  if (code == E_ACCESSDENIED) refused.store(true);
  return StartResult{StartResult::Outcome::failed, describeFailure(whatFailed, code)};
}

}  // namespace

ProcessLoopbackBackend::ProcessLoopbackBackend() = default;
ProcessLoopbackBackend::~ProcessLoopbackBackend() = default;

bool ProcessLoopbackBackend::mayCapture() {
  return !refused_.load();
}

StartResult ProcessLoopbackBackend::start(const CaptureRequest& request,
                                          std::shared_ptr<CaptureListener> listener) {
  // The activation answers on a system thread; the multithreaded apartment needs no message loop
  // on this one to receive it. The set-up thread stays in it until the process ends.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(com) && com != RPC_E_CHANGED_MODE)
    return failure(refused_, "Could not initialise COM", com);

  const DWORD excluded = request.excludedProcessTree
                             ? static_cast<DWORD>(*request.excludedProcessTree)
                             : ::GetCurrentProcessId();
  Activation activation = activateProcessLoopback(excluded, kActivationBound);
  if (!activation.client) return failure(refused_, activation.failedStep, activation.result);
  ComRef<IAudioClient> client = std::move(activation.client);

  const WAVEFORMATEX format = captureFormat(usableRate(request.sampleRate));
  HRESULT result = client->Initialize(AUDCLNT_SHAREMODE_SHARED, kStreamFlags, kEngineBuffer, 0,
                                      &format, nullptr);
  if (FAILED(result))
    return failure(refused_, "Could not initialise the process-loopback capture", result);

  const HANDLE wakeUp = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (wakeUp == nullptr) {
    return failure(refused_, "Could not create the capture's event",
                   HRESULT_FROM_WIN32(::GetLastError()));
  }
  result = client->SetEventHandle(wakeUp);
  ComRef<IAudioCaptureClient> reader;
  if (SUCCEEDED(result)) {
    result =
        client->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(reader.put()));
  }
  if (SUCCEEDED(result)) result = client->Start();
  if (FAILED(result)) {
    ::CloseHandle(wakeUp);
    return failure(refused_, "Could not start the process-loopback capture", result);
  }
  capture_ = std::make_unique<LoopbackCapture>(std::move(client), std::move(reader), wakeUp, format,
                                               std::move(listener));
  return StartResult{StartResult::Outcome::started, {}};
}

}  // namespace sac::windows

namespace sac {

std::unique_ptr<CaptureBackend> makeSystemBackend() {
  return std::make_unique<windows::ProcessLoopbackBackend>();
}

}  // namespace sac
