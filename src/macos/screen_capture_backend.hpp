// The macOS capture: ScreenCaptureKit's set-up made into a capture backend. The permission is the
// screen-capture preflight; a start asks for the shareable content, takes the first display,
// leaves out every application of the excluded process, configures an audio-only stream with the
// audio pipe as its delegate and audio output on its own serial queue, and starts it.
#pragma once

#include <memory>

#include "capture/capture_backend.hpp"
#include "macos/screen_capture_platform.hpp"

namespace sac::macos {

class AudioPipe;

// The label of the serial queue on which sample buffers reach the pipe.
inline constexpr const char* audioOutputQueueLabel = "com.quorvane.audio";
// Used when the platform refuses the audio output without saying why.
inline constexpr const char* addStreamOutputFailedDescription =
    "The audio output could not be added to the capture stream.";
// Used when the content query completes with neither content nor an error.
inline constexpr const char* noShareableContentDescription =
    "The shareable content query returned neither content nor an error.";

class ScreenCaptureBackend final : public CaptureBackend {
 public:
  explicit ScreenCaptureBackend(std::shared_ptr<ScreenCapturePlatform> platform);
  ~ScreenCaptureBackend() override;

  bool mayCapture() override;
  // Waits for each platform completion; never prompts for the permission.
  StartResult start(const CaptureRequest& request,
                    std::shared_ptr<CaptureListener> listener) override;

 private:
  const std::shared_ptr<ScreenCapturePlatform> platform_;
  // Held for as long as the backend lives: the stream calls the pipe until the process ends.
  std::shared_ptr<AudioPipe> pipe_;
  std::shared_ptr<Stream> activeStream_;
};

}  // namespace sac::macos
