// A running process-loopback capture: one thread, woken by the audio client's event (or by a
// short timer while the engine is quiet), that reads the engine's packets and hands each to the
// listener as a block, and writes silence paced by the clock while no packets come.
#pragma once

#include <windows.h>
// The SDK headers below build on windows.h.
#include <audioclient.h>

#include <atomic>
#include <memory>
#include <thread>

#include "capture/capture_backend.hpp"
#include "windows/com_ref.hpp"

namespace sac::windows {

class LoopbackCapture {
 public:
  // `client` is initialised in `format` with `wakeUp` as its event handle and has started;
  // `reader` is its capture service. Delivery starts at once.
  LoopbackCapture(ComRef<IAudioClient> client, ComRef<IAudioCaptureClient> reader, HANDLE wakeUp,
                  const WAVEFORMATEX& format, std::shared_ptr<CaptureListener> listener);
  // Stops the thread and the client (the product never gets here; the process ends first).
  ~LoopbackCapture();
  LoopbackCapture(const LoopbackCapture&) = delete;
  LoopbackCapture& operator=(const LoopbackCapture&) = delete;

 private:
  void run();

  ComRef<IAudioClient> client_;
  ComRef<IAudioCaptureClient> reader_;
  const HANDLE wakeUp_;
  const WAVEFORMATEX format_;
  const std::shared_ptr<CaptureListener> listener_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace sac::windows
