// The capture set-up: permission, content, filter, configuration, stream, audio output, start,
// then "ready". Every failure writes its status line and ends the process.
#pragma once

namespace sac {

class CapturePlatform;

// The label of the serial queue on which sample buffers reach the sink.
inline constexpr const char* audioOutputQueueLabel = "com.quorvane.audio";
// Used when the platform refuses the audio output without saying why.
inline constexpr const char* addStreamOutputFailedDescription =
    "The audio output could not be added to the capture stream.";
// Used when the content query completes with neither content nor an error.
inline constexpr const char* noShareableContentDescription =
    "The shareable content query returned neither content nor an error.";

// Runs the whole set-up on the calling thread, waiting for each platform completion. Returns
// once the stream runs and "ready" is written; on failure it does not return.
void startAudioCapture(CapturePlatform& platform);

}  // namespace sac
