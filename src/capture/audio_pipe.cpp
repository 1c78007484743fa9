#include "capture/audio_pipe.hpp"

#include <string>

#include "app/standard_streams.hpp"
#include "app/status.hpp"
#include "capture/mono_int16.hpp"

namespace sac {

void AudioPipe::streamDidOutputSampleBuffer(Stream&, const SampleBuffer& sampleBuffer,
                                            StreamOutputType type) {
  if (type != StreamOutputType::audio) return;
  if (!sampleBuffer.isValid()) return;
  const auto chunk = monoInt16(sampleBuffer);
  if (!chunk) return;
  // Synchronous on this queue: a reader that stops draining holds up further buffers here.
  if (!writeStandardOutput(*chunk)) endProcess(exitCodeNormal);
}

void AudioPipe::streamDidStopWithError(Stream&, const Error& error) {
  reportFinalStatus("error:" + error.localizedDescription);
  endProcess(exitCodeCaptureFailed);
}

}  // namespace sac
