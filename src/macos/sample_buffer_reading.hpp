// One audio sample buffer read into an audio block: its stream description, its frame count and
// its buffer list, queried as CoreMedia wants them queried, and handed to the listener while
// everything obtained is still held.
#pragma once

#include "capture/capture_backend.hpp"

namespace sac::macos {

class SampleBuffer;

// Calls listener.audioBlock once and returns true when the buffer can be read: it has a stream
// description of 32-bit float linear PCM, at least one frame, and both buffer-list queries
// succeed with a list that fits the area. Otherwise returns false and the listener hears nothing.
// The format description and the retained block buffer are released on every path.
bool deliverAudioBlock(const SampleBuffer& sampleBuffer, CaptureListener& listener);

}  // namespace sac::macos
