/*
 * Float blocks pass through one resampler kept between calls, then the quantiser, and reach the
 * host on the calling thread.
 */
#include "capture/pcm_listener.hpp"

#include <span>
#include <string>

#include "audio/quantise.hpp"

#include "capture/output_format.hpp"

namespace sac {

void PcmListener::audioBlock(const AudioBlock& block) {
  const auto chunk =
      converter_.convert(block.format, block.frames, block.buffers, outputSampleRate);
  if (!chunk) return;
  host_.writePcm(*chunk);
}

void PcmListener::captured(const CapturedBlock& block) noexcept {
  if (block.rate == 0 || block.samples.empty()) return;
  // A new rate replaces the resampler, so nothing it held from earlier blocks carries over.
  if (!resampler_ || resampler_->inputRate() != block.rate) {
    resampler_.emplace(block.rate, static_cast<std::uint32_t>(outputSampleRate));
  }
  // Room for the most this block can yield; only the first `made` samples count, so 480 become 960
  // bytes.
  resampled_.resize(resampler_->mostOutputFor(block.samples.size()));
  const std::size_t made = resampler_->process(block.samples, resampled_);
  pcm_.resize(made * 2);
  audio::quantise(audio::bestVariant(), std::span<const float>(resampled_.data(), made), pcm_);
  if (made > 0) host_.writePcm(pcm_);
}

void PcmListener::captureStopped(std::string_view description) {
  host_.end(CaptureEnd::of(EndReason::captureFailed, std::string(description)));
}

}  // namespace sac
