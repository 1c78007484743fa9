// The core's listener: every block a backend delivers becomes PCM for the host, and a capture
// that stops on its own becomes the host's end.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "audio/mono_pcm16.hpp"
#include "audio/stream_resampler.hpp"
#include "capture/capture_backend.hpp"
#include "capture/capture_host.hpp"

namespace sac {

class PcmListener final : public CaptureListener {
 public:
  // `host` must outlive every call the backend makes into this listener.
  explicit PcmListener(CaptureHost& host) : host_(host) {}

  // Converts the block to mono PCM16 at outputSampleRate and writes it. A block the conversion
  // refuses writes nothing and is not an error: the next good block is written as usual. Once the
  // first blocks have set the sizes, this allocates nothing.
  void audioBlock(const AudioBlock& block) override;
  // Resamples the block to outputSampleRate (band-limited, as one stream) and writes it, on the
  // calling thread: it blocks for as long as the reader does, until the core's timeline takes
  // the blocks over.
  void captured(const CapturedBlock& block) noexcept override;
  // Ends the capture as failed with the system's description; the permission is not asked.
  void captureStopped(std::string_view description) override;

 private:
  CaptureHost& host_;
  // Used on the delivery thread alone.
  audio::MonoPcm16Converter converter_;
  std::optional<audio::StreamResampler> resampler_;
  std::vector<float> resampled_;
  std::vector<std::uint8_t> pcm_;
};

}  // namespace sac
