// A scripted process-loopback device, to drive the real capture (activation, capture loop, the
// product around them) where Windows has no audio: ActivateAudioInterfaceAsync, IAudioClient and
// IAudioCaptureClient with the behaviour Microsoft documents for them and the quirks reported of
// the process-loopback virtual device. Each behaviour names its source where it is implemented.
#pragma once

#include <windows.h>
// The SDK headers below build on windows.h.
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sac::windows::fake {

// The tone the device plays: its mono level once the two channels are averaged (the left channel
// carries 1.5 times it, the right half of it) and its pitch.
inline constexpr float kToneLevel = 0.5f;
inline constexpr double kToneHz = 1000.0;

// One stretch of what the engine does from Start on, each packet period (10 ms) of it alike.
struct Stretch {
  enum class Kind {
    idle,         // nothing plays: no packets at all, no event
    tone,         // packets of the tone
    silent,       // packets flagged AUDCLNT_BUFFERFLAGS_SILENT whose bytes are not silence
    lost,         // packets the engine loses: the next one carries DATA_DISCONTINUITY
    invalidated,  // the device goes away: every call fails from here on
  };
  Kind kind = Kind::idle;
  std::chrono::milliseconds length{0};
};

struct Script {
  HRESULT activation = S_OK;       // what the activation completes with
  std::vector<Stretch> stretches;  // idle after the last
};

// "tone:500,idle:300,silent:100,lost:50,tone:200,invalidated:0" (milliseconds), or "denied"
// for an activation that completes with E_ACCESSDENIED. Empty when the text is not a script.
std::optional<Script> parseScript(std::string_view text);

// What the capture asked of the device, for tests to check.
struct Observed {
  std::mutex mutex;
  std::wstring devicePath;
  DWORD targetProcess = 0;
  int loopbackMode = -1;
  DWORD activatingThread = 0;
  DWORD completingThread = 0;
  std::vector<HRESULT> initializeResults;
};

// ActivateAudioInterfaceAsync's stand-in (ActivateAudioInterface): each call makes a fresh device
// that runs `script`. Copies share what they observe.
class Activation {
 public:
  explicit Activation(Script script);
  HRESULT operator()(LPCWSTR devicePath, REFIID interfaceId, PROPVARIANT* parameters,
                     IActivateAudioInterfaceCompletionHandler* handler,
                     IActivateAudioInterfaceAsyncOperation** operation) const;
  const std::shared_ptr<Observed>& observed() const { return observed_; }

 private:
  Script script_;
  std::shared_ptr<Observed> observed_;
};

// A device on its own, without the activation, for tests of the device's documented refusals.
// The caller owns the one reference returned.
IAudioClient* makeAudioClient(const Script& script, std::shared_ptr<Observed> observed);

}  // namespace sac::windows::fake
