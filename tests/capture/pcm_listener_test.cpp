// The listener in-process: blocks become PCM at the output rate, refused blocks write nothing,
// and a stop becomes a failed end that carries the system's words.
#include "capture/pcm_listener.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/stream_format.hpp"
#include "recording_host.hpp"

namespace sac {
namespace {

// Packs each value as two bytes, low byte first, the layout the writes are compared against. The
// cast to 16 unsigned bits wraps negatives, so -32768 becomes 0x8000 and is stored as 00 80.
std::vector<std::uint8_t> pcm(std::initializer_list<int> samples) {
  std::vector<std::uint8_t> bytes;
  for (int sample : samples) {
    const auto value = static_cast<std::uint16_t>(sample);
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
  }
  return bytes;
}

// The block only refers to `view`, which in turn points into `samples`, so callers keep both as
// named locals until the listener has been called. Eight floats in two channels make 4 frames.
AudioBlock floatBlock(double rate, std::uint32_t channels, const std::vector<float>& samples,
                      const audio::BufferView& view) {
  return AudioBlock{
      audio::StreamFormat{rate, audio::formatIdLinearPcm, audio::formatFlagIsFloat, channels, 32},
      static_cast<std::int64_t>(samples.size() / channels), audio::BufferListView(&view, 1)};
}

// The size is in bytes, not samples: three floats give 12.
audio::BufferView viewOf(const std::vector<float>& samples) {
  return {static_cast<std::uint32_t>(samples.size() * sizeof(float)), samples.data()};
}

TEST(PcmListener, WritesEachBlockAsMonoPcmAtTheOutputRateInOrder) {
  test::RecordingHost host;
  PcmListener listener(host);
  const std::vector<float> mono{0.5f, -1.0f, 0.25f};
  const auto monoView = viewOf(mono);
  // Stereo at 48000 Hz: each frame averaged, every second frame kept.
  const std::vector<float> stereo{0.5f, 0.5f, 9.0f, 9.0f, 0.0f, 0.5f, 9.0f, 9.0f};
  const auto stereoView = viewOf(stereo);

  listener.audioBlock(floatBlock(24000, 1, mono, monoView));
  listener.audioBlock(floatBlock(48000, 2, stereo, stereoView));

  ASSERT_EQ(host.writes.size(), 2u);
  // 0.5 * 32767 is 16383.5 and 0.25 * 32767 is 8191.75: the fraction is dropped, not rounded. -1.0
  // reaches the full -32768.
  EXPECT_EQ(host.writes[0], pcm({16383, -32768, 8191}));
  // Frames 0 and 2 average to 0.5 and 0.25; the 9.0 frames would show if they leaked in.
  EXPECT_EQ(host.writes[1], pcm({16383, 8191}));
  EXPECT_TRUE(host.ends.empty());
}

TEST(PcmListener, ABlockTheConversionRefusesWritesNothing) {
  test::RecordingHost host;
  PcmListener listener(host);
  const std::vector<float> samples{0.5f, 0.5f};
  const auto view = viewOf(samples);
  AudioBlock sixteenBit = floatBlock(24000, 1, samples, view);
  sixteenBit.format.bitsPerChannel = 16;
  AudioBlock tooShort = floatBlock(24000, 1, samples, view);
  // Three mono frames need 12 bytes, but the view holds 8.
  tooShort.frames = 3;

  listener.audioBlock(sixteenBit);
  listener.audioBlock(tooShort);
  EXPECT_TRUE(host.writes.empty());
  // A refused block doesn't end the capture.
  EXPECT_TRUE(host.ends.empty());
}

TEST(PcmListener, AStopEndsTheCaptureAsFailedWithTheSystemsWords) {
  test::RecordingHost host;
  PcmListener listener(host);
  listener.captureStopped("The device went away.\n");
  ASSERT_EQ(host.ends.size(), 1u);
  EXPECT_EQ(host.ends[0].reported, EndReason::captureFailed);
  EXPECT_EQ(host.ends[0].description, "The device went away.\n");
  EXPECT_EQ(host.ends[0].exitReason, EndReason::captureFailed);
}

}  // namespace
}  // namespace sac
