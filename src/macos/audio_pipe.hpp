// The one object the capture stream calls back: its audio output and its delegate. It keeps no
// state of its own; everything it receives goes on to the capture core's listener.
#pragma once

#include <memory>

#include "capture/capture_backend.hpp"
#include "macos/screen_capture_platform.hpp"

namespace sac::macos {

class AudioPipe final : public StreamOutput, public StreamDelegate {
 public:
  explicit AudioPipe(std::shared_ptr<CaptureListener> listener) : listener_(std::move(listener)) {}

  // On the audio output queue: a valid audio buffer goes on as one audio block; anything else
  // (another output type, an invalid buffer, one that cannot be read) is ignored.
  void streamDidOutputSampleBuffer(Stream& stream, const SampleBuffer& sampleBuffer,
                                   StreamOutputType type) override;
  // On any thread: the listener hears the error's description, unaltered.
  void streamDidStopWithError(Stream& stream, const Error& error) override;

 private:
  const std::shared_ptr<CaptureListener> listener_;
};

}  // namespace sac::macos
