// The sum of several streams on one clock: sample N of every stream is the same time, a stream
// that is behind holds the output back instead of losing its part, and one stream alone passes
// straight through (its long silences too, without being made into samples).
#include "capture/mix_bus.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace sac {
namespace {

class CallRecordingOutput final : public TimelineOutput {
 public:
  void write(std::span<const float> samples) override {
    out.insert(out.end(), samples.begin(), samples.end());
    ++writes;
  }
  void writeSilence(std::size_t samples) override {
    out.insert(out.end(), samples, 0.0f);
    ++silences;
  }
  std::vector<float> out;
  int writes = 0;
  int silences = 0;
};

std::vector<float> filled(std::size_t count, float value) {
  return std::vector<float>(count, value);
}

TEST(MixBus, OneStreamAlonePassesStraightThrough) {
  CallRecordingOutput output;
  MixBus bus(4, output);
  bus.input(2).write(filled(100, 0.25f));
  bus.input(2).writeSilence(1'000'000);
  bus.input(2).write(filled(10, 0.5f));
  EXPECT_EQ(output.out.size(), 1'000'110u);
  EXPECT_EQ(output.writes, 2);
  EXPECT_EQ(output.silences, 1);
  EXPECT_EQ(bus.written(), 1'000'110);
}

TEST(MixBus, StreamsAreSummedAsFarAsEveryStartedOneHasReached) {
  CallRecordingOutput output;
  MixBus bus(2, output);
  bus.input(0).write(filled(100, 0.25f));
  // The second stream joins at sample 50: what it has before the 100 already written came too
  // late to be mixed; from 100 on it is held until the first stream gets there.
  bus.input(1).writeSilence(50);
  bus.input(1).write(filled(100, 0.125f));
  EXPECT_EQ(bus.written(), 100);
  bus.input(0).write(filled(100, 0.25f));
  ASSERT_EQ(bus.written(), 150);
  // The second stream is behind now: the first's sound waits for it, none is lost.
  bus.input(1).write(filled(20, 0.5f));
  ASSERT_EQ(bus.written(), 170);
  bus.flush();
  ASSERT_EQ(output.out.size(), 200u);
  for (std::size_t i = 0; i < output.out.size(); ++i) {
    const float expected = i < 100 ? 0.25f : i < 150 ? 0.375f : i < 170 ? 0.75f : 0.25f;
    ASSERT_FLOAT_EQ(output.out[i], expected) << "sample " << i;
  }
}

TEST(MixBus, AStreamFarAheadInSilenceWaitsForTheOthersWithoutLosingThem) {
  CallRecordingOutput output;
  MixBus bus(2, output);
  bus.input(0).write(filled(10, 0.25f));
  bus.input(1).write(filled(20, 0.125f));
  // A reader's stall came back as seconds of silence in one stream before the other.
  bus.input(0).writeSilence(48'000);
  EXPECT_EQ(bus.written(), 20);
  bus.input(1).write(filled(20, 0.5f));
  bus.input(1).writeSilence(47'970);
  ASSERT_EQ(bus.written(), 48'010);
  EXPECT_FLOAT_EQ(output.out[9], 0.25f);
  EXPECT_FLOAT_EQ(output.out[10], 0.125f);
  EXPECT_FLOAT_EQ(output.out[20], 0.5f);
  EXPECT_FLOAT_EQ(output.out[39], 0.5f);
  EXPECT_FLOAT_EQ(output.out[40], 0.0f);
}

// A reader's stall of a minute comes back as silence in one stream before the other: it waits
// as a length, not as samples, and goes on as silence, not summed sample by sample.
TEST(MixBus, ALongSilenceWaitingForAnotherStreamStaysSilence) {
  CallRecordingOutput output;
  MixBus bus(2, output);
  bus.input(0).write(filled(10, 0.25f));
  bus.input(1).write(filled(20, 0.125f));
  constexpr std::size_t kMinute = 60 * 24000;
  bus.input(0).writeSilence(kMinute);
  bus.input(1).write(filled(20, 0.5f));
  const std::size_t summed = output.out.size();
  bus.input(1).writeSilence(kMinute);
  EXPECT_EQ(bus.written(), static_cast<std::int64_t>(10 + kMinute));
  // The samples before the silence, then the silence in one piece.
  EXPECT_EQ(summed, 40u);
  EXPECT_EQ(output.silences, 1);
}

}  // namespace
}  // namespace sac
