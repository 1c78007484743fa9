#include "macos/audio_pipe.hpp"

#include "macos/sample_buffer_reading.hpp"

namespace sac::macos {

void AudioPipe::streamDidOutputSampleBuffer(Stream&, const SampleBuffer& sampleBuffer,
                                            StreamOutputType type) {
  if (type != StreamOutputType::audio) return;
  if (!sampleBuffer.isValid()) return;
  // Synchronous on this queue: a reader that stops draining holds up further buffers here.
  deliverAudioBlock(sampleBuffer, *listener_);
}

void AudioPipe::streamDidStopWithError(Stream&, const Error& error) {
  listener_->captureStopped(error.localizedDescription);
}

}  // namespace sac::macos
