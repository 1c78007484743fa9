// One audio sample buffer read into a block of mono samples: its stream description, its frame
// count and its buffer list, queried as CoreMedia wants them queried, converted by the sample
// buffer rule (down-mix, per-buffer linear resampling) and handed to the listener while
// everything obtained is still held.
#pragma once

#include <cstdint>

#include "audio/mono_float.hpp"
#include "capture/capture_backend.hpp"

namespace sac::macos {

class SampleBuffer;

// Returns true when the buffer can be read and converted: it has a stream description of 32-bit
// float linear PCM, at least one frame, both buffer-list queries succeed with a list that fits
// the area, and the conversion gives a result. Its samples then reach listener.captured as one
// block at `outputRate` without a capture time (what arrives is what is written), unless there
// are none. Otherwise returns false and the listener hears nothing. The format description and
// the retained block buffer are released on every path.
bool deliverMonoBlock(const SampleBuffer& sampleBuffer, audio::MonoFloatConverter& converter,
                      std::uint32_t outputRate, CaptureListener& listener);

}  // namespace sac::macos
