// The macOS capture: ScreenCaptureKit's set-up made into a capture backend. The permission is the
// screen-capture preflight; a start asks for the shareable content, takes the first display,
// leaves out every application whose process belongs to the excluded process's tree, configures
// an audio-only stream with the stream receiver as its delegate and audio output on its own
// serial queue, starts it, and ends the capture if its display goes away.
#pragma once

#include <chrono>
#include <memory>

#include "capture/capture_backend.hpp"
#include "macos/screen_capture_platform.hpp"

namespace sac::macos {

class StreamReceiver;

// The label of the serial queue on which sample buffers reach the receiver.
inline constexpr const char* audioOutputQueueLabel = "com.quorvane.audio";
// Used when the platform refuses the audio output without saying why.
inline constexpr const char* addStreamOutputFailedDescription =
    "The audio output could not be added to the capture stream.";
// Used when the content query completes with neither content nor an error.
inline constexpr const char* noShareableContentDescription =
    "The shareable content query returned neither content nor an error.";
// Used when a platform completion has not come within the time limit.
inline constexpr const char* contentQueryTimedOutDescription =
    "The screen-capture service did not answer the shareable content query in time.";
inline constexpr const char* startTimedOutDescription =
    "The screen-capture service did not answer the start of the capture in time.";
// Used when the parent's tree cannot be known, so its applications cannot be left out.
inline constexpr const char* processTableUnreadableDescription =
    "The running processes could not be listed, so the parent's audio cannot be left out.";
// Used when the captured display leaves the system's display list after the start.
inline constexpr const char* displayRemovedDescription =
    "The display being captured was removed; its stream delivers no more audio.";

// How long each platform completion may take. The content query and the start each answer within
// a second or two on a working Mac; far longer means the service is wedged, and a parent waiting
// without a word is worse than an error line it can act on.
inline constexpr std::chrono::milliseconds defaultCompletionLimit{10000};

class ScreenCaptureBackend final : public CaptureBackend {
 public:
  explicit ScreenCaptureBackend(std::shared_ptr<ScreenCapturePlatform> platform,
                                std::chrono::milliseconds completionLimit = defaultCompletionLimit);
  ~ScreenCaptureBackend() override;

  bool mayCapture() override;
  // Waits for each platform completion up to the limit; never prompts for the permission.
  StartResult start(const CaptureRequest& request,
                    std::shared_ptr<CaptureListener> listener) override;

 private:
  const std::shared_ptr<ScreenCapturePlatform> platform_;
  const std::chrono::milliseconds completionLimit_;
  // Held for as long as the backend lives: the stream calls the receiver until the process ends.
  std::shared_ptr<StreamReceiver> receiver_;
  std::shared_ptr<Stream> activeStream_;
};

}  // namespace sac::macos
