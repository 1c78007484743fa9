// Reading a fake sample buffer into a block of mono samples: the queries made and in which order,
// the guards, and that everything obtained is given back on every path. The samples are
// quantised here as the capture core quantises them, so the bytes are those the parent reads.
#include "macos/sample_buffer_reading.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/mono_float.hpp"
#include "audio/quantise.hpp"
#include "macos/screen_capture_platform.hpp"

namespace sac::macos {
namespace {

std::vector<std::uint8_t> pcmBytes(std::initializer_list<int> samples) {
  std::vector<std::uint8_t> bytes;
  for (int sample : samples) {
    const auto value = static_cast<std::uint16_t>(sample);
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
  }
  return bytes;
}

AudioStreamBasicDescription floatDescription(double sampleRate, std::uint32_t channels) {
  AudioStreamBasicDescription description;
  description.mSampleRate = sampleRate;
  description.mFormatID = kAudioFormatLinearPCM;
  description.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
  description.mChannelsPerFrame = channels;
  description.mBitsPerChannel = 32;
  return description;
}

class FakeSampleBuffer : public SampleBuffer {
 public:
  // What the buffer reports.
  bool hasFormatDescription = true;
  std::optional<AudioStreamBasicDescription> description = floatDescription(24000, 1);
  std::int64_t frames = 3;
  std::vector<std::vector<float>> buffers{{0.5f, -1.0f, 0.25f}};
  OSStatus sizeStatus = noErr;
  OSStatus listStatus = noErr;
  std::optional<std::size_t> reportedSize;  // the true list size unless set
  bool blockBufferOnFailure = false;

  // What the buffer saw.
  mutable std::vector<std::string> calls;
  mutable std::vector<std::string> wrongArguments;
  mutable std::weak_ptr<const AudioFormatDescription> givenDescription;
  mutable std::weak_ptr<const void> givenBlockBuffer;
  mutable bool descriptionHeldDuringListQuery = false;

  bool isValid() const override { return true; }

  std::shared_ptr<const AudioFormatDescription> formatDescription() const override {
    calls.push_back("formatDescription");
    if (!hasFormatDescription) return nullptr;
    auto formatDescription =
        std::make_shared<const AudioFormatDescription>(AudioFormatDescription{description});
    givenDescription = formatDescription;
    return formatDescription;
  }

  std::int64_t numSamples() const override {
    calls.push_back("numSamples");
    return frames;
  }

  OSStatus getAudioBufferListWithRetainedBlockBuffer(
      std::size_t* sizeNeeded, void* bufferList, std::size_t bufferListSize, std::uint32_t flags,
      BlockBuffer* retainedBlockBuffer) const override {
    if (bufferList == nullptr) {
      calls.push_back("sizeQuery");
      // The same flags as the list query: the size answered holds for the flags asked with.
      if (sizeNeeded == nullptr || *sizeNeeded != 0 || bufferListSize != 0 ||
          flags != kSampleBufferFlagAudioBufferListAssure16ByteAlignment ||
          retainedBlockBuffer != nullptr) {
        wrongArguments.push_back("sizeQuery");
      }
      if (sizeNeeded != nullptr) *sizeNeeded = listSize();
      return sizeStatus;
    }
    calls.push_back("listQuery");
    if (sizeNeeded != nullptr || bufferListSize != listSize() ||
        flags != kSampleBufferFlagAudioBufferListAssure16ByteAlignment ||
        retainedBlockBuffer == nullptr || *retainedBlockBuffer != nullptr) {
      wrongArguments.push_back("listQuery");
    }
    descriptionHeldDuringListQuery = !givenDescription.expired();
    if (listStatus == noErr || blockBufferOnFailure) {
      // The samples live only as long as the block buffer: reading them after its release is a
      // use after free that the sanitizer builds report.
      auto samples = std::make_shared<std::vector<std::vector<float>>>(buffers);
      writeList(bufferList, bufferListSize, *samples);
      givenBlockBuffer = samples;
      *retainedBlockBuffer = samples;
    }
    return listStatus;
  }

 private:
  std::size_t listSize() const {
    return reportedSize.value_or(audioBufferListSize(static_cast<std::uint32_t>(buffers.size())));
  }

  // Writes the list where it fits; where the area is too small, only the count, which then
  // claims entries beyond the area's end.
  static void writeList(void* area, std::size_t areaSize,
                        const std::vector<std::vector<float>>& samples) {
    std::vector<AudioBuffer> entries;
    for (const std::vector<float>& buffer : samples) {
      entries.push_back(
          {1, static_cast<std::uint32_t>(buffer.size() * sizeof(float)), buffer.data()});
    }
    const auto count = static_cast<std::uint32_t>(entries.size());
    if (areaSize >= audioBufferListSize(count)) {
      writeAudioBufferList(area, entries);
    } else if (areaSize >= sizeof(std::uint32_t)) {
      ::new (area) std::uint32_t(count);
    }
  }
};

// Quantises each block while it is valid, as the capture core does, and notes whether the
// sample bytes were still held then and what came with the samples.
class QuantisingListener final : public CaptureListener {
 public:
  explicit QuantisingListener(const FakeSampleBuffer& buffer) : buffer_(buffer) {}

  void captured(const CapturedBlock& block) noexcept override {
    ++blocks;
    blockBufferHeld = !buffer_.givenBlockBuffer.expired();
    rate = block.rate;
    timed = block.captureTimeNs.has_value();
    discontinuity = block.discontinuity;
    result = audio::quantise(block.samples);
  }
  void captureStopped(std::string_view) override {}

  int blocks = 0;
  bool blockBufferHeld = false;
  std::uint32_t rate = 0;
  bool timed = false;
  bool discontinuity = false;
  std::optional<std::vector<std::uint8_t>> result;

 private:
  const FakeSampleBuffer& buffer_;
};

class MonoInt16Test : public testing::Test {
 protected:
  // The bytes the buffer becomes: none when it is refused, empty when it holds too little for
  // one output sample (nothing is handed on then).
  std::optional<std::vector<std::uint8_t>> monoInt16(const FakeSampleBuffer& sampleBuffer) {
    QuantisingListener listener(sampleBuffer);
    const bool delivered = deliverMonoBlock(sampleBuffer, converter, 24000, listener);
    EXPECT_LE(listener.blocks, delivered ? 1 : 0);
    if (listener.blocks == 1) {
      EXPECT_TRUE(listener.blockBufferHeld);
      // At the rate asked for, with no time: what arrives is what is written.
      EXPECT_EQ(listener.rate, 24000u);
      EXPECT_FALSE(listener.timed);
      EXPECT_FALSE(listener.discontinuity);
    }
    if (delivered && listener.blocks == 0) return std::vector<std::uint8_t>{};
    return listener.result;
  }

  // Everything obtained was given back, and each query had the prescribed arguments.
  static void expectReleased(const FakeSampleBuffer& buffer) {
    EXPECT_TRUE(buffer.givenDescription.expired());
    EXPECT_TRUE(buffer.givenBlockBuffer.expired());
    EXPECT_TRUE(buffer.wrongArguments.empty()) << testing::PrintToString(buffer.wrongArguments);
  }

  FakeSampleBuffer buffer;
  audio::MonoFloatConverter converter;
};

const std::vector<std::string> allQueries{"formatDescription", "numSamples", "sizeQuery",
                                          "listQuery"};

TEST_F(MonoInt16Test, QueriesInOrderHoldsTheDescriptionAndConverts) {
  EXPECT_EQ(monoInt16(buffer), pcmBytes({16383, -32768, 8191}));
  EXPECT_EQ(buffer.calls, allQueries);
  EXPECT_TRUE(buffer.descriptionHeldDuringListQuery);
  expectReleased(buffer);
}

TEST_F(MonoInt16Test, CarriesTheBuffersOwnRate) {
  buffer.description = floatDescription(48000, 1);
  buffer.frames = 4;
  buffer.buffers = {{0.5f, 0.0f, 0.25f, 0.0f}};
  EXPECT_EQ(monoInt16(buffer), pcmBytes({16383, 8191}));
}

TEST_F(MonoInt16Test, TooShortForOneOutputSampleHandsNothingOn) {
  buffer.description = floatDescription(48000, 1);
  buffer.frames = 1;
  buffer.buffers = {{0.5f}};
  EXPECT_EQ(monoInt16(buffer), std::vector<std::uint8_t>{});
  expectReleased(buffer);
}

TEST_F(MonoInt16Test, LargerListAreaThanNeededIsFine) {
  buffer.reportedSize = audioBufferListSize(1) + 64;
  EXPECT_EQ(monoInt16(buffer), pcmBytes({16383, -32768, 8191}));
}

struct RefusalCase {
  const char* name;
  void (*arrange)(FakeSampleBuffer&);
  std::size_t queriesMade;
  friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class MonoInt16RefusalTest : public MonoInt16Test,
                             public testing::WithParamInterface<RefusalCase> {};

TEST_P(MonoInt16RefusalTest, StopsAtItsGuardAndReleasesEverything) {
  GetParam().arrange(buffer);
  EXPECT_EQ(monoInt16(buffer), std::nullopt);
  const std::vector<std::string> expected(allQueries.begin(),
                                          allQueries.begin() + GetParam().queriesMade);
  EXPECT_EQ(buffer.calls, expected);
  expectReleased(buffer);
}

INSTANTIATE_TEST_SUITE_P(
    Guards, MonoInt16RefusalTest,
    testing::Values(
        RefusalCase{"noFormatDescription",
                    [](FakeSampleBuffer& b) { b.hasFormatDescription = false; }, 1},
        RefusalCase{"noStreamDescription", [](FakeSampleBuffer& b) { b.description.reset(); }, 1},
        RefusalCase{"notLinearPcm",
                    [](FakeSampleBuffer& b) { b.description->mFormatID = 0x2E6D7033; }, 1},
        RefusalCase{"notFloat", [](FakeSampleBuffer& b) { b.description->mFormatFlags = 0; }, 1},
        RefusalCase{"sixteenBits", [](FakeSampleBuffer& b) { b.description->mBitsPerChannel = 16; },
                    1},
        RefusalCase{"noFrames", [](FakeSampleBuffer& b) { b.frames = 0; }, 2},
        RefusalCase{"negativeFrames", [](FakeSampleBuffer& b) { b.frames = -3; }, 2},
        RefusalCase{"sizeQueryFails", [](FakeSampleBuffer& b) { b.sizeStatus = -12731; }, 3},
        RefusalCase{"listQueryFails", [](FakeSampleBuffer& b) { b.listStatus = -12737; }, 4},
        RefusalCase{"listQueryFailsWithBlockBuffer",
                    [](FakeSampleBuffer& b) {
                      b.listStatus = -12737;
                      b.blockBufferOnFailure = true;
                    },
                    4},
        // A size query that understates the list: the area must not be read past its end.
        RefusalCase{"areaSmallerThanTheCount", [](FakeSampleBuffer& b) { b.reportedSize = 2; }, 4},
        RefusalCase{"areaHoldsOnlyTheCount",
                    [](FakeSampleBuffer& b) { b.reportedSize = sizeof(std::uint32_t); }, 4},
        RefusalCase{"areaOneByteShortOfTheEntries",
                    [](FakeSampleBuffer& b) {
                      b.buffers = {{0.5f}, {0.25f}};
                      b.frames = 1;
                      b.reportedSize = audioBufferListSize(2) - 1;
                    },
                    4},
        RefusalCase{"interleavedEmptyList", [](FakeSampleBuffer& b) { b.buffers.clear(); }, 4},
        RefusalCase{"interleavedTooShort", [](FakeSampleBuffer& b) { b.frames = 4; }, 4}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

}  // namespace
}  // namespace sac::macos
