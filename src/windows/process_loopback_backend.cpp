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

// How much audio the engine keeps for us while our capture thread is late (in 100 ns units): the
// thread never waits for the reader of the output (the core's queue keeps audio for that), so
// only a thread the system does not schedule for this long loses packets.
// Microsoft's sample asks for 20 ms, read on an MMCSS work queue; OBS's win-wasapi asks a
// process-loopback client for 5 s, read on a thread of its own as here (BUFFER_TIME_100NS).
constexpr REFERENCE_TIME kEngineBuffer = 2 * 10'000'000;

// Loopback of what plays, woken by an event per packet, and nothing else: the flags of
// Microsoft's ApplicationLoopback sample (LoopbackCapture.cpp, whose AUTOCONVERTPCM sits in the
// periodicity argument by mistake: microsoft/Windows-classic-samples issue 196, pull request 330)
// and of OBS's win-wasapi (plugins/win-wasapi/win-wasapi.cpp, InitClient). The engine's own
// conversion (AUTOCONVERTPCM, SRC_DEFAULT_QUALITY) is documented for no process-loopback client,
// and capture streams on some endpoints that asked for it delivered nothing but zeros
// (RustAudio/cpal issue 1200), so the down-mix and the resampling are ours.
constexpr DWORD kStreamFlags = AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK;

// A refusal (E_ACCESSDENIED) is remembered: it is the one failure that means we may not capture.
// The activation's documentation says that code "may indicate that the user has not consented to
// access the device in the manner required by the requested WASAPI interface"
// (IActivateAudioInterfaceAsyncOperation::GetActivateResult); no document says which privacy
// setting, if any, governs process loopback.
StartResult failure(std::atomic<bool>& refused, std::string_view whatFailed, HRESULT code) {
  if (code == E_ACCESSDENIED) refused.store(true);
  return StartResult{StartResult::Outcome::failed, describeFailure(whatFailed, code)};
}

}  // namespace

ProcessLoopbackBackend::ProcessLoopbackBackend(ActivateAudioInterface activate)
    : activate_(std::move(activate)) {}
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
  Activation activation = activateProcessLoopback(activate_, excluded, kActivationBound);
  if (!activation.client) return failure(refused_, activation.failedStep, activation.result);
  ComRef<IAudioClient> client = std::move(activation.client);

  // The rate asked for is the output's; the engine is asked for its usual format instead, which
  // the core resamples (request.sampleRate is only a wish).
  const WAVEFORMATEXTENSIBLE format = captureFormat();
  HRESULT result = client->Initialize(AUDCLNT_SHAREMODE_SHARED, kStreamFlags, kEngineBuffer, 0,
                                      &format.Format, nullptr);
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
  // The engine sends nothing while nothing plays: the core counts silence from here, so byte 0
  // is the start of the capture even when the first packet comes much later.
  listener->capturingSince(monotonicNowNs());
  capture_ = std::make_unique<LoopbackCapture>(std::move(client), std::move(reader), wakeUp,
                                               format.Format, std::move(listener));
  return StartResult{StartResult::Outcome::started, {}};
}

}  // namespace sac::windows

namespace sac {

std::unique_ptr<CaptureBackend> makeSystemBackend() {
  return std::make_unique<windows::ProcessLoopbackBackend>(windows::systemActivation());
}

}  // namespace sac
