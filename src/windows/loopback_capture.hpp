// A running process-loopback capture: one thread of its own (as OBS's win-wasapi reads its
// clients; Microsoft's sample uses a Media Foundation work queue), woken by the audio client's
// event, that reads the engine's packets, down-mixes each to mono and hands it to the listener
// with its capture time. While nothing plays the engine sends nothing, and nothing is handed on:
// keeping the output on the clock is the core's matter.
#pragma once

#include <windows.h>
// The SDK headers below build on windows.h.
#include <audioclient.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "capture/capture_backend.hpp"
#include "windows/com_ref.hpp"

namespace sac::windows {

class LoopbackCapture {
 public:
  // `client` is initialised in `format` (interleaved 32-bit float) with `wakeUp` as its event
  // handle and has started; `reader` is its capture service. Delivery starts at once.
  LoopbackCapture(ComRef<IAudioClient> client, ComRef<IAudioCaptureClient> reader, HANDLE wakeUp,
                  const WAVEFORMATEX& format, std::shared_ptr<CaptureListener> listener);
  // Stops the thread and the client (the product never gets here; the process ends first).
  ~LoopbackCapture();
  LoopbackCapture(const LoopbackCapture&) = delete;
  LoopbackCapture& operator=(const LoopbackCapture&) = delete;

 private:
  void run();
  // Hands on every packet waiting; the first failure of the capture service, else S_OK.
  HRESULT readPackets();

  ComRef<IAudioClient> client_;
  ComRef<IAudioCaptureClient> reader_;
  const HANDLE wakeUp_;
  const std::uint32_t rate_;
  const std::int64_t channels_;
  const std::shared_ptr<CaptureListener> listener_;
  // One packet down-mixed; sized for a second of audio before the thread starts.
  std::vector<float> mono_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace sac::windows
