/*
 * Checks the wave format the capture asks for and the reading of wave formats into the audio
 * stream description. Two builders make the inputs, one with the extension filled in and one with
 * only the basic fields; streamFormatOf must read PCM and float from either and give nothing for
 * other encodings. The last test joins the two halves by passing captureFormat's result through
 * streamFormatOf.
 */
#include "windows/wave_format.hpp"

#include <gtest/gtest.h>
#include <ks.h>
#include <ksmedia.h>

#include <cstring>

namespace sac::windows {
namespace {

TEST(CaptureFormat, FloatStereoAt48kHzWithConsistentSizes) {
  const WAVEFORMATEXTENSIBLE format = captureFormat();
  EXPECT_EQ(format.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
  EXPECT_EQ(format.Format.nChannels, 2);
  EXPECT_EQ(format.Format.nSamplesPerSec, 48000u);
  EXPECT_EQ(format.Format.wBitsPerSample, 32);
  // Two channels of 4 bytes each make a frame of 8 bytes.
  EXPECT_EQ(format.Format.nBlockAlign, 8);
  EXPECT_EQ(format.Format.nAvgBytesPerSec, 48000u * 8);
  // cbSize counts only the bytes that follow the WAVEFORMATEX part: 40 - 18 = 22.
  EXPECT_EQ(format.Format.cbSize, sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX));
  EXPECT_EQ(format.Samples.wValidBitsPerSample, 32);
  EXPECT_EQ(format.dwChannelMask, static_cast<DWORD>(SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT));
  EXPECT_TRUE(IsEqualGUID(format.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT));
}

// Derives the sizes from channels and bits: 6 channels of 32 bits give 24 bytes a frame and
// 1,152,000 bytes a second. The channel mask stays zero.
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
  // Zeroed first, so cbSize is 0 and announces no extension; the block size and byte rate stay 0
  // too, and the cases must read correctly without them.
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
    // Only the leading WAVEFORMATEX is named here, but the sub-format lies behind it in the same
    // object. The cases therefore hold the whole extensible structure, so that there is memory to
    // read after the header.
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
  // The tag still says extensible and the float GUID is still in place, so cbSize alone must cause
  // the refusal.
  truncated.Format.cbSize = 0;  // says it has no sub-format
  // Shares its tail with the PCM and float sub-formats and differs only in the first field, 0x50
  // against 1 and 3, so the first field has to be compared as well.
  const GUID mpeg = {0x00000050, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
  const WAVEFORMATEXTENSIBLE other = extensible(mpeg, 2, 16);
  EXPECT_FALSE(streamFormatOf(truncated.Format));
  EXPECT_FALSE(streamFormatOf(other.Format));
  EXPECT_FALSE(streamFormatOf(plain(0x0002 /* ADPCM */, 1, 4).Format));
}

// The capture's own format reads as what the down-mix takes: interleaved 32-bit float.
TEST(StreamFormatOf, TheRequestedFormatIsInterleavedFloat) {
  // The temporary format lives until the end of this statement, long enough for its extension to
  // be read through Format.
  const auto format = streamFormatOf(captureFormat().Format);
  ASSERT_TRUE(format);
  EXPECT_TRUE(audio::isFloat32LinearPcm(*format));
  EXPECT_EQ(format->formatFlags & audio::formatFlagIsNonInterleaved, 0u);
  EXPECT_EQ(format->channelsPerFrame, 2u);
  EXPECT_EQ(format->sampleRate, 48000);
}

}  // namespace
}  // namespace sac::windows
