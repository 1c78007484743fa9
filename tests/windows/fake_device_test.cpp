// The Windows backend, its activation and its capture loop, on the scripted process-loopback
// device (fake_device.hpp): the device is fake, every line of ours is the product's.
#include "fake_device.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "recording_listener.hpp"
#include "windows/com_ref.hpp"
#include "windows/process_loopback_api.hpp"
#include "windows/process_loopback_backend.hpp"
#include "windows/wave_format.hpp"

namespace sac::windows {
namespace {

using namespace std::chrono_literals;
using test::KeptBlock;
using test::RecordingListener;

// The longest wait handed to awaitFrames and awaitStop. The scripts in these tests run for 400 ms
// at most, so reaching this bound means the capture is stuck, not slow.
constexpr auto kBound = 10s;
constexpr std::int64_t kPacketNs = 10'000'000;  // 480 frames at 48 kHz

// One capture on one scripted device. It keeps its own copy of the activation beside the
// backend's, because copies share what they observe: a test reads through this one what the
// backend's copy was asked.
struct Run {
  explicit Run(fake::Activation fake) : activation(std::move(fake)) {}
  fake::Activation activation;
  std::unique_ptr<ProcessLoopbackBackend> backend;
  std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
  StartResult result;
  std::int64_t startedAfterNs = 0;  // monotonicNowNs() just before start()
};

// Builds the device from the script and starts the backend on it. The outcome is left to the
// caller to check, since the "denied" script is meant to fail. The 24000 in the request does not
// set the rate of the blocks: the listener still gets them at 48000. The default process id is
// arbitrary and comes back as the observed target process.
std::unique_ptr<Run> startOn(const char* script, std::optional<ProcessId> excluded = 4242) {
  auto parsed = fake::parseScript(script);
  EXPECT_TRUE(parsed) << script;
  auto run = std::make_unique<Run>(fake::Activation(*parsed));
  run->backend = std::make_unique<ProcessLoopbackBackend>(run->activation);
  // Read before start(), so that it is a lower bound for the time of any packet; read afterwards,
  // it could fall behind the first one.
  run->startedAfterNs = monotonicNowNs();
  run->result = run->backend->start(CaptureRequest{excluded, 24000}, run->listener);
  return run;
}

// Joins the blocks in order and drops their times and discontinuity flags, so an index here counts
// delivered frames, not time: a stretch without packets leaves no trace.
std::vector<float> allSamples(const std::vector<KeptBlock>& blocks) {
  std::vector<float> samples;
  for (const KeptBlock& block : blocks) {
    samples.insert(samples.end(), block.samples.begin(), block.samples.end());
  }
  return samples;
}

TEST(FakeDevice, TakesOnlyTheFlagsAndFormatsOfTheReferences) {
  const WAVEFORMATEXTENSIBLE ours = captureFormat();
  WAVEFORMATEX sample{};  // Microsoft's ApplicationLoopback sample: 16-bit PCM stereo 44.1 kHz
  sample.wFormatTag = WAVE_FORMAT_PCM;
  sample.nChannels = 2;
  sample.nSamplesPerSec = 44100;
  sample.wBitsPerSample = 16;
  // Channels times bytes per sample: 2 * 16 / 8 = 4 bytes a frame. The mono float format below
  // also comes to 4, as 1 * 32 / 8.
  sample.nBlockAlign = 4;
  sample.nAvgBytesPerSec = 44100 * 4;
  WAVEFORMATEX monoAt24k{};  // mono float at the output rate: no reference asks for it
  monoAt24k.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  monoAt24k.nChannels = 1;
  monoAt24k.nSamplesPerSec = 24000;
  monoAt24k.wBitsPerSample = 32;
  monoAt24k.nBlockAlign = 4;
  monoAt24k.nAvgBytesPerSec = 24000 * 4;
  // The flags the device accepts. The refused cases add a single flag to them and keep an accepted
  // format, so a refusal can only come from that flag.
  constexpr DWORD kSample = AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
  struct Case {
    const char* name;
    DWORD flags;
    const WAVEFORMATEX* format;
    HRESULT expected;
  };
  const Case cases[] = {
      {"ours", kSample, &ours.Format, S_OK},
      {"the sample's", kSample, &sample, S_OK},
      {"AUTOCONVERTPCM", kSample | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM, &ours.Format, E_INVALIDARG},
      {"SRC_DEFAULT_QUALITY", kSample | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY, &ours.Format,
       E_INVALIDARG},
      {"NOPERSIST", kSample | AUDCLNT_STREAMFLAGS_NOPERSIST, &ours.Format, E_INVALIDARG},
      {"mono at 24 kHz", kSample, &monoAt24k, AUDCLNT_E_UNSUPPORTED_FORMAT},
  };
  for (const Case& c : cases) {
    // A new client for each case, because an audio client can be initialized only once.
    ComRef<IAudioClient> client(fake::makeAudioClient({}, std::make_shared<fake::Observed>()));
    // The buffer duration is in units of 100 ns, so this asks for 2 seconds. The period after it
    // has to be 0 in shared mode.
    EXPECT_EQ(
        client->Initialize(AUDCLNT_SHAREMODE_SHARED, c.flags, 2 * 10'000'000, 0, c.format, nullptr),
        c.expected)
        << c.name;
  }
}

TEST(ProcessLoopbackOnFakeDevice, ATonePlayedArrivesMixedDownAtItsLevelWithItsTimes) {
  auto run = startOn("tone:400");
  ASSERT_EQ(run->result.outcome, StartResult::Outcome::started) << run->result.description;
  // 14400 frames are 300 ms, or 30 of the script's 40 packets, so the checks do not depend on the
  // end of the tone.
  ASSERT_TRUE(run->listener->awaitFrames(48000 * 3 / 10, kBound));
  const std::vector<KeptBlock> blocks = run->listener->blocks();

  // With a level of 0.5 the left channel peaks at 0.75 and the right at 0.25, and their average at
  // 0.5. Taking one channel alone, or the sum of 1.0, would miss the tolerance below.
  float peak = 0.0f;
  for (const KeptBlock& block : blocks) {
    EXPECT_EQ(block.rate, 48000u);
    EXPECT_EQ(block.samples.size(), 480u);
    EXPECT_FALSE(block.discontinuity);
    for (float sample : block.samples) peak = std::max(peak, std::abs(sample));
  }
  // The two channels averaged: the left carries 1.5 times the level, the right half of it.
  EXPECT_NEAR(peak, fake::kToneLevel, 0.01f);

  // Each packet where the engine's clock put it: on the host's clock, after the start, each
  // exactly one packet after the one before.
  ASSERT_TRUE(blocks.front().captureTimeNs);
  EXPECT_GE(*blocks.front().captureTimeNs, run->startedAfterNs);
  EXPECT_LE(*blocks.front().captureTimeNs, monotonicNowNs());
  for (std::size_t i = 1; i < blocks.size(); ++i) {
    ASSERT_TRUE(blocks[i].captureTimeNs) << i;
    EXPECT_EQ(*blocks[i].captureTimeNs - *blocks[i - 1].captureTimeNs, kPacketNs) << i;
  }

  // What the capture asked the system for.
  const auto& observed = run->activation.observed();
  // The observations are written from more than one thread, the completing one among them, so they
  // are read under their mutex.
  std::lock_guard lock(observed->mutex);
  EXPECT_EQ(observed->devicePath, processLoopbackDevice);
  EXPECT_EQ(observed->loopbackMode, PROCESS_LOOPBACK_MODE_EXCLUDE_TARGET_PROCESS_TREE);
  EXPECT_EQ(observed->targetProcess, 4242u);
  EXPECT_NE(observed->completingThread, observed->activatingThread);
  // One entry: the first Initialize succeeded, with no second attempt.
  EXPECT_EQ(observed->initializeResults, std::vector<HRESULT>{S_OK});
}

TEST(ProcessLoopbackOnFakeDevice, NothingIsHandedOnWhileTheEngineSendsNothing) {
  auto run = startOn("idle:300,tone:100");
  ASSERT_EQ(run->result.outcome, StartResult::Outcome::started) << run->result.description;
  ASSERT_TRUE(run->listener->awaitFrames(4800, kBound));
  // The 4800 frames awaited are the whole tone. The extra wait gives samples wrongly made up for
  // the idle time after it a chance to arrive and be counted.
  std::this_thread::sleep_for(200ms);
  const std::vector<KeptBlock> blocks = run->listener->blocks();
  // The tone's 100 ms, and not a sample made up for the idle 300 ms before it or after it.
  EXPECT_EQ(allSamples(blocks).size(), 4800u);
  ASSERT_TRUE(blocks.front().captureTimeNs);
  // The device starts after startedAfterNs and idles for 300 ms, so the first packet cannot be
  // earlier than this.
  EXPECT_GE(*blocks.front().captureTimeNs - run->startedAfterNs, 300 * 1'000'000);
}

TEST(ProcessLoopbackOnFakeDevice, SilentPacketsArriveAsZerosWhateverTheirBytes) {
  auto run = startOn("silent:100,tone:100");
  ASSERT_EQ(run->result.outcome, StartResult::Outcome::started) << run->result.description;
  ASSERT_TRUE(run->listener->awaitFrames(9600, kBound));
  const std::vector<float> samples = allSamples(run->listener->blocks());
  // 100 ms at 48 kHz are 4800 samples. The flagged packets carry bytes that are not silence, so
  // copying them without heeding the flag would fail here.
  for (std::size_t i = 0; i < 4800; ++i) ASSERT_EQ(samples[i], 0.0f) << i;
  EXPECT_NE(*std::max_element(samples.begin() + 4800, samples.end()), 0.0f);
}

TEST(ProcessLoopbackOnFakeDevice, LostPacketsAreFlaggedAndShowInTheNextPacketsTime) {
  auto run = startOn("tone:100,lost:50,tone:100");
  ASSERT_EQ(run->result.outcome, StartResult::Outcome::started) << run->result.description;
  ASSERT_TRUE(run->listener->awaitFrames(9600, kBound));
  const std::vector<KeptBlock> blocks = run->listener->blocks();
  ASSERT_GE(blocks.size(), 20u);
  for (std::size_t i = 1; i < blocks.size(); ++i) {
    const std::int64_t step = *blocks[i].captureTimeNs - *blocks[i - 1].captureTimeNs;
    // Blocks 0 to 9 are the first tone, and block 9 starts at 90 ms. The five lost packets cover
    // 100 to 150 ms, so block 10 starts at 150 ms, 60 ms or six packets later.
    if (i == 10) {
      EXPECT_TRUE(blocks[i].discontinuity);
      EXPECT_EQ(step, 6 * kPacketNs);
    } else {
      EXPECT_FALSE(blocks[i].discontinuity) << i;
      EXPECT_EQ(step, kPacketNs) << i;
    }
  }
}

TEST(ProcessLoopbackOnFakeDevice, ADeviceThatGoesAwayStopsTheCaptureWithItsCode) {
  // While sound plays, and while nothing does (no packet, no event to wake the capture).
  for (const char* script : {"tone:100,invalidated:0", "idle:100,invalidated:0"}) {
    auto run = startOn(script);
    ASSERT_EQ(run->result.outcome, StartResult::Outcome::started) << run->result.description;
    ASSERT_TRUE(run->listener->awaitStop(kBound)) << script;
    const std::string description = *run->listener->stopped();
    EXPECT_TRUE(description.starts_with("The audio capture stopped: ")) << description;
    // AUDCLNT_E_DEVICE_INVALIDATED, the code the audio client's calls fail with once the device is
    // gone.
    EXPECT_NE(description.find("(0x88890004)"), std::string::npos) << description;
    EXPECT_EQ(description.find('\n'), std::string::npos) << description;
  }
}

TEST(ProcessLoopbackOnFakeDevice, ARefusedActivationTakesThePermissionAway) {
  auto run = startOn("denied");
  ASSERT_EQ(run->result.outcome, StartResult::Outcome::failed);
  EXPECT_TRUE(
      run->result.description.starts_with("Could not activate a process-loopback audio client: "))
      << run->result.description;
  // E_ACCESSDENIED, as the "denied" script completes the activation.
  EXPECT_NE(run->result.description.find("(0x80070005)"), std::string::npos)
      << run->result.description;
  // The refusal outlasts the failed start: the backend now answers that it may not capture.
  EXPECT_FALSE(run->backend->mayCapture());
}

TEST(ProcessLoopbackOnFakeDevice, WithoutAParentItLeavesOutItsOwnTree) {
  // No sound is needed: the target process is set during activation, which is over once start()
  // reports started.
  auto run = startOn("idle:0", std::nullopt);
  ASSERT_EQ(run->result.outcome, StartResult::Outcome::started) << run->result.description;
  const auto& observed = run->activation.observed();
  std::lock_guard lock(observed->mutex);
  EXPECT_EQ(observed->targetProcess, ::GetCurrentProcessId());
}

}  // namespace
}  // namespace sac::windows
