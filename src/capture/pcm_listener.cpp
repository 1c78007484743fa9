#include "capture/pcm_listener.hpp"

#include <string>

#include "capture/output_format.hpp"

namespace sac {

void PcmListener::audioBlock(const AudioBlock& block) {
  const auto chunk =
      converter_.convert(block.format, block.frames, block.buffers, outputSampleRate);
  if (!chunk) return;
  host_.writePcm(*chunk);
}

void PcmListener::captureStopped(std::string_view description) {
  host_.end(CaptureEnd::of(EndReason::captureFailed, std::string(description)));
}

}  // namespace sac
