/*
 * Filters the stream's callbacks: only valid audio buffers reach deliverMonoBlock, with one
 * converter kept across buffers, while a stop passes its description straight to the listener.
 */
#include "macos/stream_receiver.hpp"

#include "macos/sample_buffer_reading.hpp"

namespace sac::macos {

void StreamReceiver::streamDidOutputSampleBuffer(Stream&, const SampleBuffer& sampleBuffer,
                                                 StreamOutputType type) {
  if (type != StreamOutputType::audio) return;
  if (!sampleBuffer.isValid()) return;
  deliverMonoBlock(sampleBuffer, converter_, outputRate_, *listener_);
}

void StreamReceiver::streamDidStopWithError(Stream&, const Error& error) {
  listener_->captureStopped(error.localizedDescription);
}

}  // namespace sac::macos
