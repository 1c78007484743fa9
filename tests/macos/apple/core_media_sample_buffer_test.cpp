// The sample-buffer adapter of the macOS backend over a stand-in for CoreMedia: what it asks
// CoreMedia, what it hands to the logic, and that every block buffer CoreMedia retains for it is
// released exactly once, after the logic is done with it, on success and on failure alike.
#include "macos/apple/core_media_sample_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "audio/mono_float.hpp"
#include "capture/capture_backend.hpp"
#include "fake_core_media.hpp"
#include "macos/sample_buffer_reading.hpp"

namespace sac::macos::apple {
namespace {

::AudioStreamBasicDescription stereoFloatAt48000() {
  ::AudioStreamBasicDescription description{};
  // Each channel lies in a buffer of its own, so a packet or frame is 4 bytes, one 32-bit float,
  // although there are two channels; interleaved stereo would need 8.
  description.mSampleRate = 48000;
  description.mFormatID = ::kAudioFormatLinearPCM;
  description.mFormatFlags = ::kAudioFormatFlagIsFloat | ::kAudioFormatFlagIsNonInterleaved;
  description.mBytesPerPacket = 4;
  description.mFramesPerPacket = 1;
  description.mBytesPerFrame = 4;
  description.mChannelsPerFrame = 2;
  description.mBitsPerChannel = 32;
  // Nonzero unlike the other unset state, yet the field-by-field comparison below leaves this
  // field out.
  description.mReserved = 7;
  return description;
}

TEST(CoreMediaSampleBufferTest, ValidityAndFrameCountAreCoreMediasOwn) {
  for (const bool valid : {true, false}) {
    // CMItemCount is signed, so -1 shows that the count comes through unclamped. Pairing each
    // count with both validities shows that neither answer depends on the other.
    for (const CMItemCount frames : {CMItemCount{0}, CMItemCount{-1}, CMItemCount{480}}) {
      opaqueCMSampleBuffer fake;
      fake.valid = valid;
      fake.frames = frames;
      const CoreMediaSampleBuffer buffer(&fake);
      EXPECT_EQ(buffer.isValid(), valid);
      EXPECT_EQ(buffer.numSamples(), frames);
    }
  }
}

TEST(CoreMediaSampleBufferTest, FormatDescriptionIsNoneOrCopiedFieldByField) {
  opaqueCMSampleBuffer fake;
  // The fake starts with a null format, which must come back as null and not as an empty
  // description.
  EXPECT_EQ(CoreMediaSampleBuffer(&fake).formatDescription(), nullptr);

  // A format description without a stream description is a different answer from none at all: the
  // result exists, but its optional is empty.
  const opaqueCMFormatDescription notAudio;
  fake.format = &notAudio;
  const auto withoutDescription = CoreMediaSampleBuffer(&fake).formatDescription();
  ASSERT_NE(withoutDescription, nullptr);
  EXPECT_FALSE(withoutDescription->streamBasicDescription.has_value());

  const opaqueCMFormatDescription audio{stereoFloatAt48000()};
  fake.format = &audio;
  const auto described = CoreMediaSampleBuffer(&fake).formatDescription();
  ASSERT_NE(described, nullptr);
  ASSERT_TRUE(described->streamBasicDescription.has_value());
  const AudioStreamBasicDescription& copy = *described->streamBasicDescription;
  const ::AudioStreamBasicDescription& original = *audio.streamBasicDescription;
  EXPECT_EQ(copy.mSampleRate, original.mSampleRate);
  EXPECT_EQ(copy.mFormatID, original.mFormatID);
  EXPECT_EQ(copy.mFormatFlags, original.mFormatFlags);
  EXPECT_EQ(copy.mBytesPerPacket, original.mBytesPerPacket);
  EXPECT_EQ(copy.mFramesPerPacket, original.mFramesPerPacket);
  EXPECT_EQ(copy.mBytesPerFrame, original.mBytesPerFrame);
  EXPECT_EQ(copy.mChannelsPerFrame, original.mChannelsPerFrame);
  EXPECT_EQ(copy.mBitsPerChannel, original.mBitsPerChannel);
}

TEST(CoreMediaSampleBufferTest, SizeQueryAsksForNothingButTheSize) {
  opaqueCMSampleBuffer fake;
  // Two entries make the needed size larger than the declared struct, which has room for one: with
  // 8-byte pointers, 8 + 2 * 16 = 40 bytes against 24.
  fake.buffers.resize(2);
  OpaqueCMBlockBuffer block;
  // Scripted although this query must not ask for it: the zero releases at the end show that the
  // adapter gives up only a reference it was handed.
  fake.blockBuffer = &block;
  std::size_t sizeNeeded = 0;
  EXPECT_EQ(
      CoreMediaSampleBuffer(&fake).getAudioBufferListWithRetainedBlockBuffer(
          &sizeNeeded, nullptr, 0, kSampleBufferFlagAudioBufferListAssure16ByteAlignment, nullptr),
      noErr);
  EXPECT_EQ(sizeNeeded, audioBufferListSize(2));
  ASSERT_EQ(fake.queries.size(), 1u);
  const ListQuery& query = fake.queries.front();
  EXPECT_TRUE(query.sizeNeededGiven);
  EXPECT_FALSE(query.listGiven);
  EXPECT_EQ(query.listSize, 0u);
  EXPECT_FALSE(query.allocatorsGiven);
  EXPECT_EQ(query.flags, ::kCMSampleBufferFlag_AudioBufferList_Assure16ByteAlignment);
  EXPECT_FALSE(query.blockBufferOutGiven);
  EXPECT_EQ(block.releases, 0);
}

// The list query, on each outcome: what the logic gets, and when the block buffer is released.
struct ListCase {
  const char* name;
  OSStatus status;
  // When false, the fake writes null through blockBufferOut, so the holder must stay empty and
  // nothing may be released.
  bool blockBufferHandedOut;
};

TEST(CoreMediaSampleBufferTest, ListQueryHandsOverTheListAndReleasesTheBlockBufferOnce) {
  const ListCase cases[] = {
      {"success", noErr, true},
      {"failure with a block buffer", -12731, true},
      {"failure without one", -12731, false},
  };
  for (const ListCase& listCase : cases) {
    SCOPED_TRACE(listCase.name);
    float samples[3] = {0.5f, -0.25f, 1.0f};
    opaqueCMSampleBuffer fake;
    fake.status = listCase.status;
    fake.buffers = {::AudioBuffer{1, sizeof samples, samples}};
    OpaqueCMBlockBuffer block;
    if (listCase.blockBufferHandedOut) fake.blockBuffer = &block;

    const std::size_t areaSize = audioBufferListSize(1);
    // Sized for the whole list and left uninitialised, so whatever is read from it later must have
    // been written by the query.
    void* area = std::malloc(areaSize);
    ASSERT_NE(area, nullptr);
    // Declared outside the call because the reference has to last as long as the list is read, not
    // just as long as the adapter object, which is a temporary.
    BlockBuffer holder;
    const OSStatus status = CoreMediaSampleBuffer(&fake).getAudioBufferListWithRetainedBlockBuffer(
        nullptr, area, areaSize, kSampleBufferFlagAudioBufferListAssure16ByteAlignment, &holder);
    EXPECT_EQ(status, listCase.status);

    ASSERT_EQ(fake.queries.size(), 1u);
    const ListQuery& query = fake.queries.front();
    EXPECT_FALSE(query.sizeNeededGiven);
    EXPECT_TRUE(query.listGiven);
    EXPECT_EQ(query.listSize, areaSize);
    EXPECT_FALSE(query.allocatorsGiven);
    EXPECT_EQ(query.flags, ::kCMSampleBufferFlag_AudioBufferList_Assure16ByteAlignment);
    EXPECT_TRUE(query.blockBufferOutGiven);

    // Only a successful query fills the area. On failure the fake returns before writing to it, so
    // reading the list then would read uninitialised memory.
    if (status == noErr) {
      ASSERT_EQ(audioBufferListCount(area), 1u);
      const AudioBuffer& entry = audioBufferListEntries(area)[0];
      EXPECT_EQ(entry.mNumberChannels, 1u);
      EXPECT_EQ(entry.mDataByteSize, sizeof samples);
      // Compares addresses, not values: the list points at the caller's samples instead of holding
      // a copy, which is why the block buffer must stay held.
      EXPECT_EQ(entry.mData, samples);
    }
    // Held, not released, while the logic may still read the samples it points at.
    EXPECT_EQ(block.releases, 0);
    EXPECT_EQ(holder != nullptr, listCase.blockBufferHandedOut);
    // Dropping the holder gives up the reference: the count goes from 0 to 1, or stays 0 if no
    // block buffer was handed out.
    holder.reset();
    EXPECT_EQ(block.releases, listCase.blockBufferHandedOut ? 1 : 0);
    std::free(area);
  }
}

// The backend's own reading of a sample buffer, through the adapter: the listener gets the samples
// while the block buffer is still held, and it is released once the reading is over.
class RecordingListener final : public CaptureListener {
 public:
  // Keeps a reference to the block, which must therefore outlive the listener.
  explicit RecordingListener(const OpaqueCMBlockBuffer& block) : block_(block) {}

  void captured(const CapturedBlock& block) noexcept override {
    ++blocks;
    // Copied, because the test compares the samples after the delivering call has returned.
    samples.assign(block.samples.begin(), block.samples.end());
    // Takes the release count at the moment of the callback; a final count of 1 alone could not
    // tell a release before the reading from one after it.
    releasesWhileRead = block_.releases;
  }
  void captureStopped(std::string_view) override {}

  int blocks = 0;
  std::vector<float> samples;
  // Starts at -1 so that a callback that never came cannot pass for one that saw 0 releases.
  int releasesWhileRead = -1;

 private:
  const OpaqueCMBlockBuffer& block_;
};

TEST(CoreMediaSampleBufferTest, BackendReadsThroughItAndTheBlockBufferOutlivesTheReading) {
  for (const OSStatus listStatus : {OSStatus{noErr}, OSStatus{-12731}}) {
    SCOPED_TRACE(listStatus);
    const opaqueCMFormatDescription format{stereoFloatAt48000()};
    float left[2] = {0.5f, -0.5f};
    float right[2] = {0.25f, 1.0f};
    opaqueCMSampleBuffer fake;
    fake.format = &format;
    fake.frames = 2;
    // The fake applies this status only when a list is asked for; a size query still succeeds. The
    // failing run thus also gets a block buffer along with the error.
    fake.status = listStatus;
    // One entry per channel, 8 bytes each for two floats, to match the non-interleaved format and
    // the frame count of 2.
    fake.buffers = {::AudioBuffer{1, sizeof left, left}, ::AudioBuffer{1, sizeof right, right}};
    OpaqueCMBlockBuffer block;
    fake.blockBuffer = &block;

    RecordingListener listener(block);
    audio::MonoFloatConverter converter;
    // Going from 48000 to 24000 keeps one output sample for two input frames. The first frame
    // gives (0.5 + 0.25) * 0.5 = 0.375; the second would have mixed to 0.25.
    const bool delivered =
        deliverMonoBlock(CoreMediaSampleBuffer(&fake), converter, 24000, listener);

    EXPECT_EQ(delivered, listStatus == noErr);
    if (delivered) {
      // Both channels of the first frame, mixed; the second frame falls between output samples.
      EXPECT_EQ(listener.samples, (std::vector<float>{(0.5f + 0.25f) * 0.5f}));
      EXPECT_EQ(listener.releasesWhileRead, 0);
    } else {
      EXPECT_EQ(listener.blocks, 0) << "a failed query must not reach the listener";
    }
    // Checked on both paths: a failed query delivers nothing but still has one reference to give
    // up.
    EXPECT_EQ(block.releases, 1);
  }
}

}  // namespace
}  // namespace sac::macos::apple
