// The sink: the stream's audio output and its delegate. Stateless.
#pragma once

#include "capture/platform.hpp"

namespace sac {

class AudioPipe final : public StreamOutput, public StreamDelegate {
 public:
  // On the audio output queue: converts an audio buffer and writes its chunk to standard output.
  // A failed write ends the process with code 0.
  void streamDidOutputSampleBuffer(Stream& stream, const SampleBuffer& sampleBuffer,
                                   StreamOutputType type) override;
  // Reports "error:<description>" and ends the process with code 3.
  [[noreturn]] void streamDidStopWithError(Stream& stream, const Error& error) override;
};

}  // namespace sac
