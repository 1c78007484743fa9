#include "windows/wave_format.hpp"

#include <gtest/gtest.h>
#include <ks.h>
#include <ksmedia.h>

#include <cstring>
#include <vector>

#include "audio/mono_pcm16.hpp"

namespace sac::windows {
namespace {

TEST(CaptureFormat, MonoFloatAtTheRequestedRateWithConsistentSizes) {
  for (std::uint32_t rate : {24000u, 44100u, 48000u}) {
    const WAVEFORMATEX format = captureFormat(rate);
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_IEEE_FLOAT);
    EXPECT_EQ(format.nChannels, 1);
    EXPECT_EQ(format.nSamplesPerSec, rate);
    EXPECT_EQ(format.wBitsPerSample, 32);
    EXPECT_EQ(format.nBlockAlign, 4);
    EXPECT_EQ(format.nAvgBytesPerSec, rate * 4);
    EXPECT_EQ(format.cbSize, 0);
  }
}

TEST(CaptureFormat, UsableRate) {
  EXPECT_EQ(usableRate(24000), 24000u);
  EXPECT_EQ(usableRate(768000), 768000u);
  EXPECT_EQ(usableRate(0), 48000u);
  EXPECT_EQ(usableRate(-1), 48000u);
  EXPECT_EQ(usableRate(768001), 48000u);
  EXPECT_EQ(usableRate(std::int64_t{1} << 40), 48000u);
}

WAVEFORMATEXTENSIBLE extensible(const GUID& subFormat, WORD channels, WORD bits) {
  WAVEFORMATEXTENSIBLE format{};
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.nChannels = channels;
  format.Format.nSamplesPerSec = 48000;
  format.Format.wBitsPerSample = bits;
  format.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  format.Format.nAvgBytesPerSec = 48000 * format.Format.nBlockAlign;
  format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  format.Samples.wValidBitsPerSample = bits;
  format.SubFormat = subFormat;
  return format;
}

// A description without the extension, in room for one (as the cases below are held).
WAVEFORMATEXTENSIBLE plain(WORD tag, WORD channels, WORD bits) {
  WAVEFORMATEXTENSIBLE format{};
  format.Format.wFormatTag = tag;
  format.Format.nChannels = channels;
  format.Format.nSamplesPerSec = 44100;
  format.Format.wBitsPerSample = bits;
  return format;
}

TEST(StreamFormatOf, ReadsPcmAndFloatInBothForms) {
  struct Case {
    const char* name;
    WAVEFORMATEXTENSIBLE format;
    double rate;
    std::uint32_t flags;
    std::uint32_t channels;
    std::uint32_t bits;
  };
  const Case cases[] = {
      {"float", plain(WAVE_FORMAT_IEEE_FLOAT, 1, 32), 44100, audio::formatFlagIsFloat, 1, 32},
      {"pcm16 stereo", plain(WAVE_FORMAT_PCM, 2, 16), 44100, 0, 2, 16},
      {"extensible float 5.1", extensible(KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 6, 32), 48000,
       audio::formatFlagIsFloat, 6, 32},
      {"extensible pcm24", extensible(KSDATAFORMAT_SUBTYPE_PCM, 2, 24), 48000, 0, 2, 24},
  };
  for (const Case& c : cases) {
    const auto read = streamFormatOf(c.format.Format);
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(read->sampleRate, c.rate) << c.name;
    EXPECT_EQ(read->formatId, audio::formatIdLinearPcm) << c.name;
    EXPECT_EQ(read->formatFlags, c.flags) << c.name;  // interleaved: never non-interleaved
    EXPECT_EQ(read->channelsPerFrame, c.channels) << c.name;
    EXPECT_EQ(read->bitsPerChannel, c.bits) << c.name;
  }
}

TEST(StreamFormatOf, RefusesWhatItCannotDescribe) {
  WAVEFORMATEXTENSIBLE truncated = extensible(KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 2, 32);
  truncated.Format.cbSize = 0;  // says it has no sub-format
  const GUID mpeg = {0x00000050, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
  const WAVEFORMATEXTENSIBLE other = extensible(mpeg, 2, 16);
  EXPECT_FALSE(streamFormatOf(truncated.Format));
  EXPECT_FALSE(streamFormatOf(other.Format));
  EXPECT_FALSE(streamFormatOf(plain(0x0002 /* ADPCM */, 1, 4).Format));
}

// The blocks the backend delivers, in the format it asks for, through the whole conversion.
TEST(StreamFormatOf, TheRequestedFormatConvertsSampleForSample) {
  const auto format = streamFormatOf(captureFormat(24000));
  ASSERT_TRUE(format);
  const std::vector<float> samples = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 2.0f};
  const audio::BufferView view{static_cast<std::uint32_t>(samples.size() * sizeof(float)),
                               samples.data()};
  const auto pcm = audio::convertToMonoPcm16(*format, static_cast<std::int64_t>(samples.size()),
                                             audio::BufferListView(&view, 1), 24000);
  ASSERT_TRUE(pcm);
  const std::vector<std::int16_t> expected = {0, 16383, -16384, 32767, -32768, 32767};
  ASSERT_EQ(pcm->size(), expected.size() * 2);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto value = static_cast<std::int16_t>((*pcm)[2 * i] | ((*pcm)[2 * i + 1] << 8));
    EXPECT_EQ(value, expected[i]) << i;
  }
}

// Asked at another rate (an engine rate), it still comes out at the output rate.
TEST(StreamFormatOf, TheRequestedFormatAtEngineRateIsResampled) {
  const auto format = streamFormatOf(captureFormat(48000));
  ASSERT_TRUE(format);
  const std::vector<float> samples(480, 0.25f);
  const audio::BufferView view{static_cast<std::uint32_t>(samples.size() * sizeof(float)),
                               samples.data()};
  const auto pcm = audio::convertToMonoPcm16(*format, 480, audio::BufferListView(&view, 1), 24000);
  ASSERT_TRUE(pcm);
  EXPECT_EQ(pcm->size(), 240u * 2);
}

}  // namespace
}  // namespace sac::windows
