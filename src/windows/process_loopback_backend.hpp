// The Windows backend: WASAPI process loopback (Windows 10 build 20348 and later), which hears
// every process except one process tree. Asked to leave out the parent's tree it leaves out our
// own audio too, since this process is part of that tree; with no parent to leave out, it leaves
// out this process's own tree.
#pragma once

#include <atomic>
#include <memory>

#include "capture/capture_backend.hpp"
#include "windows/activation.hpp"

namespace sac::windows {

class LoopbackCapture;

class ProcessLoopbackBackend final : public CaptureBackend {
 public:
  // Activates through `activate`: systemActivation() in the product.
  explicit ProcessLoopbackBackend(ActivateAudioInterface activate);
  ~ProcessLoopbackBackend() override;

  // Windows asks nobody's leave to hear loopback audio, so this holds until the system refuses
  // the capture outright (E_ACCESSDENIED, as a policy may); from then on it does not.
  bool mayCapture() override;

  StartResult start(const CaptureRequest& request,
                    std::shared_ptr<CaptureListener> listener) override;

 private:
  const ActivateAudioInterface activate_;
  std::atomic<bool> refused_{false};
  std::unique_ptr<LoopbackCapture> capture_;
};

}  // namespace sac::windows
