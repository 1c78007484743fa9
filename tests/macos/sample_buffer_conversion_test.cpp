// Sample buffers through the whole process: what reaches standard output, in delivery order, for
// buffers the conversion takes and buffers it refuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "scenario_files.hpp"
#include "sim_process.hpp"

namespace sac::test {
namespace {

using nlohmann::json;

constexpr std::uint32_t kSignedIntegerPacked = 0x4 | 0x8;

// The buffers come as a vector: a braced list of one json value would be that value itself for
// some compilers (clang) and an array of it for others (GCC).
json bufferEvent(json format, std::int64_t frames, const std::vector<json>& buffers) {
  return {{"buffer", {{"format", std::move(format)}, {"frames", frames}, {"buffers", buffers}}}};
}

json withKey(json event, const std::string& key, json value) {
  event["buffer"][key] = std::move(value);
  return event;
}

json hexBuffer(const std::string& hex) {
  return {{"hex", hex}};
}

json monoAtRate(json sampleRate) {
  json format = floatFormat(24000, 1);
  format["sampleRate"] = std::move(sampleRate);
  return format;
}

const json kGoodMono = floatBufferEvent(24000, 1, 2, {0.5f, -1.0f});

// The stop at the end is delivered only after every earlier buffer's callback has returned, so
// standard output is complete when the process ends.
Outcome runEvents(json events) {
  events.push_back({{"stop", "end of script"}});
  ScenarioFiles files(json{{"events", std::move(events)}});
  return runSim(files.arguments());
}

void expectEndedByScript(const Outcome& outcome) {
  ASSERT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.exitCode, 3);
  EXPECT_TRUE(isLineWithOptionalReady(outcome.err, "error:end of script\n")) << outcome.err;
}

TEST(Conversion, ChunksBackToBackInDeliveryOrderAndRejectedBuffersWriteNothing) {
  json aacFormat = floatFormat(24000, 1);
  aacFormat["formatID"] = 0x61616320;  // 'aac '
  json int16Format = floatFormat(24000, 1);
  int16Format["formatFlags"] = kSignedIntegerPacked;
  int16Format["bitsPerChannel"] = 16;
  json float64Format = floatFormat(24000, 1);
  float64Format["bitsPerChannel"] = 64;
  const json nonInterleavedStereo = floatFormat(24000, 2, /*nonInterleaved=*/true);

  const json events = json::array({
      kGoodMono,
      withKey(kGoodMono, "type", 0),
      withKey(kGoodMono, "type", 2),
      withKey(kGoodMono, "valid", false),
      bufferEvent(int16Format, 2, {hexBuffer("ff7f0080")}),
      bufferEvent(float64Format, 1, {hexBuffer("000000000000e03f")}),
      bufferEvent(aacFormat, 2, {hexBuffer(floatsHex({0.5f, 0.5f}))}),
      withKey(kGoodMono, "format", nullptr),
      withKey(kGoodMono, "format", "noStreamDescription"),
      withKey(kGoodMono, "frames", 0),
      withKey(kGoodMono, "frames", -1),
      withKey(kGoodMono, "sizeQueryStatus", -50),
      withKey(kGoodMono, "listQueryStatus", -12737),
      // Interleaved: one byte short of frames x channels x 4, and no buffer at all.
      bufferEvent(floatFormat(24000, 1), 2, {hexBuffer(floatsHex({0.5f, 0.5f}).substr(2))}),
      bufferEvent(floatFormat(24000, 1), 2, {}),
      // Stereo at 48000 Hz: (0.5, 0.25) and (-1, 1) are the frames kept by the 2:1 reduction.
      floatBufferEvent(48000, 2, 4, {0.5f, 0.25f, 0.9f, 0.9f, -1.0f, 1.0f, 0.3f, 0.3f}),
      // Non-interleaved, the second channel a frame short: the third frame gets half of 0.1.
      bufferEvent(nonInterleavedStereo, 3,
                  {hexBuffer(floatsHex({0.5f, -1.0f, 0.1f})), hexBuffer(floatsHex({0.25f, 1.0f}))}),
      // Non-interleaved with a channel that has no data: the other comes out halved.
      bufferEvent(nonInterleavedStereo, 2,
                  {{{"hex", nullptr}, {"byteSize", 8}}, hexBuffer(floatsHex({0.5f, -0.5f}))}),
      // Too short to reach one output sample: an empty chunk, and the next buffer still comes.
      floatBufferEvent(48000, 1, 1, {0.5f}),
      floatBufferEvent(24000, 1, 2, {0.5f, 0.5f}),
      // An infinite rate, either sign, resamples to nothing.
      bufferEvent(monoAtRate("inf"), 2, {hexBuffer(floatsHex({0.5f, 0.5f}))}),
      bufferEvent(monoAtRate("-inf"), 2, {hexBuffer(floatsHex({0.5f, 0.5f}))}),
      floatBufferEvent(24000, 1, 4, {1.0f, -0.00001f, 0.25f, -3.0f}),
  });
  const Outcome outcome = runEvents(events);

  expectEndedByScript(outcome);
  EXPECT_EQ(outcome.out, pcm16({16383, -32768}) +               // the first good buffer
                             pcm16({12287, 0}) +                // stereo 48000
                             pcm16({12287, 0, 1638}) +          // non-interleaved
                             pcm16({8191, -8192}) +             // one channel without data
                             pcm16({16383, 16383}) +            // after the empty chunk
                             pcm16({32767, 0, 8191, -32768}));  // clamping and truncation
}

TEST(Conversion, RateThatIsNotANumberDoesNotEndTheCapture) {
  // What such a buffer yields is open; the buffers after it must still come through.
  const Outcome outcome = runEvents(json::array({
      bufferEvent(monoAtRate("nan"), 2, {hexBuffer(floatsHex({0.5f, 0.5f}))}),
      floatBufferEvent(24000, 1, 2, {0.25f, -0.25f}),
  }));
  expectEndedByScript(outcome);
  EXPECT_TRUE(outcome.out.ends_with(pcm16({8191, -8192})));
}

}  // namespace
}  // namespace sac::test
