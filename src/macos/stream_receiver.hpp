// The one object the capture stream calls back: its audio output and its delegate. Each audio
// sample buffer goes on to the capture core's listener as mono floats at the rate asked for, and
// the stream's stop goes on as the capture's end.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/mono_float.hpp"
#include "capture/capture_backend.hpp"
#include "macos/screen_capture_platform.hpp"

namespace sac::macos {

class StreamReceiver final : public StreamOutput, public StreamDelegate {
 public:
  StreamReceiver(std::shared_ptr<CaptureListener> listener, std::uint32_t outputRate)
      : listener_(std::move(listener)), outputRate_(outputRate) {}

  // On the audio output queue: a valid audio buffer goes on as one block of mono samples at the
  // output rate; anything else (another output type, an invalid buffer, one that cannot be read)
  // is ignored.
  void streamDidOutputSampleBuffer(Stream& stream, const SampleBuffer& sampleBuffer,
                                   StreamOutputType type) override;
  // On any thread: the listener hears the error's description, unaltered. ScreenCaptureKit tells
  // of a stream it stops here, whoever stopped it (the user, or the system: SCStreamError.Code's
  // userStopped and systemStoppedStream; developer.apple.com/documentation/screencapturekit/
  // scstreamdelegate/stream(_:didstopwitherror:)).
  void streamDidStopWithError(Stream& stream, const Error& error) override;

 private:
  const std::shared_ptr<CaptureListener> listener_;
  const std::uint32_t outputRate_;
  // Used on the audio output queue alone, one buffer at a time.
  audio::MonoFloatConverter converter_;
};

}  // namespace sac::macos
