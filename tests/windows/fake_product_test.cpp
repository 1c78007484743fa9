// The product on the scripted process-loopback device (system-audio-capture-fake-device), as a
// parent sees it: the process layer, the capture core and the Windows backend are the product's;
// only the device is scripted.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "fake_device.hpp"

namespace sac::windows::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kBound = 20s;
constexpr double kBytesPerSecond = 48000.0;

std::optional<ChildProcess> product(const std::string& script,
                                    InputPipe input = InputPipe::anonymous) {
  return ChildProcess::start(SAC_FAKE_DEVICE_PRODUCT, script, input);
}

std::vector<std::int16_t> samplesOf(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return samples;
}

// Reads for `span` as a parent that stops reading for 300 ms after every 400 ms of reading: the
// capture's writes block meanwhile, and the device keeps what plays.
void readWithPauses(ChildProcess& child, std::chrono::milliseconds span) {
  const auto end = Clock::now() + span;
  while (Clock::now() < end) {
    const auto readUntil = Clock::now() + 400ms;
    while (Clock::now() < readUntil) (void)child.awaitOutput(SIZE_MAX, 20ms);
    std::this_thread::sleep_for(300ms);
  }
}

// The tone's part of the output: from its first loud sample to its last.
struct ToneSpan {
  std::size_t first = 0;
  std::size_t last = 0;
};
std::optional<ToneSpan> toneIn(const std::vector<std::int16_t>& samples) {
  constexpr int kLoud = 3000;
  std::optional<ToneSpan> span;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(samples[i]) < kLoud) continue;
    if (!span) span = ToneSpan{i, i};
    span->last = i;
  }
  return span;
}

TEST(FakeDeviceProduct, AToneArrivesWholeAtItsLevelWhileTheReaderPauses) {
  // Two seconds of tone, between stretches where nothing plays. Standard input is a message
  // pipe, so that the zero-length write below reaches the product under Wine too.
  auto child = product("idle:300,tone:2000,idle:500", InputPipe::messages);
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->awaitErrorLine(kBound)) << child->errorText();
  ASSERT_EQ(child->errorText(), "ready\n");
  readWithPauses(*child, 3500ms);
  // A zero-length write on the way does not end it.
  ASSERT_TRUE(child->writeStandardInput("", 0));
  EXPECT_FALSE(child->awaitExit(500ms)) << "ended on a zero-length write";
  child->closeStandardInput();
  EXPECT_EQ(child->awaitExit(kBound), 0u) << child->errorText();

  const std::vector<std::int16_t> samples = samplesOf(child->output());
  const auto tone = toneIn(samples);
  ASSERT_TRUE(tone) << samples.size() << " samples, none loud";
  // All of it, nothing lost or doubled: two seconds at 24000 Hz (the first and last loud
  // samples lie within a cycle of its ends).
  EXPECT_NEAR(static_cast<double>(tone->last - tone->first), 48000.0, 48.0);
  // At its level: the RMS of a sine of the tone's amplitude, over its middle.
  double energy = 0;
  const std::size_t from = tone->first + 2400;
  const std::size_t to = tone->last - 2400;
  for (std::size_t i = from; i < to; ++i) energy += static_cast<double>(samples[i]) * samples[i];
  const double rms = std::sqrt(energy / static_cast<double>(to - from)) / 32767.0;
  EXPECT_NEAR(rms, fake::kToneLevel / std::sqrt(2.0), 0.01);
  // No run of zeros inside it: at 1 kHz no two samples in a row lie near zero; 0.5 ms of them
  // is a gap.
  std::size_t quietRun = 0;
  for (std::size_t i = tone->first; i <= tone->last; ++i) {
    quietRun = std::abs(samples[i]) < 100 ? quietRun + 1 : 0;
    ASSERT_LT(quietRun, 12u) << "a gap inside the tone at sample " << i;
  }
}

// The byte count is a timestamp: 48000 bytes per second from the start of the capture, whether
// the device plays or sends nothing (at the start too), and whether the reader keeps up or
// pauses.
TEST(FakeDeviceProduct, TheByteCountStaysOnTheClockThroughIdleStretchesAndPauses) {
  auto child = product("idle:700,tone:1000,idle:800,tone:600,idle:1000");
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->awaitErrorLine(kBound)) << child->errorText();
  const auto ready = Clock::now();
  ASSERT_EQ(child->errorText(), "ready\n");
  // What the capture wrote before the parent saw "ready" (Wine takes a while to start it): the
  // count from here on is what the clock since "ready" says.
  (void)child->awaitOutput(SIZE_MAX, 20ms);
  const auto atReady = static_cast<double>(child->output().size());
  readWithPauses(*child, 4000ms);
  // Caught up: what was due is read.
  (void)child->awaitOutput(SIZE_MAX, 300ms);
  const double seconds = std::chrono::duration<double>(Clock::now() - ready).count();
  const double bytes = static_cast<double>(child->output().size()) - atReady;
  // The timeline writes silence for a device that sends nothing up to 100 ms behind now and
  // holds the last 50 ms back, so the count trails the clock by that much; within 100 ms of it.
  EXPECT_NEAR(bytes, (seconds - 0.15) * kBytesPerSecond, 0.1 * kBytesPerSecond)
      << seconds << " s since ready";
  child->closeStandardInput();
  EXPECT_EQ(child->awaitExit(kBound), 0u);
}

// A capture that starts while nothing plays: the engine's first packet comes a second after
// the start, and its sound is a second into the output, where the clock puts it.
TEST(FakeDeviceProduct, SoundAfterAnIdleStartLandsAtItsTimeSinceTheStart) {
  auto child = product("idle:1000,tone:500,idle:1000");
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->awaitErrorLine(kBound)) << child->errorText();
  ASSERT_EQ(child->errorText(), "ready\n");
  (void)child->awaitOutput(static_cast<std::size_t>(2.0 * kBytesPerSecond), kBound);
  child->closeStandardInput();
  EXPECT_EQ(child->awaitExit(kBound), 0u) << child->errorText();
  const auto tone = toneIn(samplesOf(child->output()));
  ASSERT_TRUE(tone) << child->output().size() << " bytes, none loud";
  // The packets' times are the device's start plus the script's; the capture started within
  // moments of the device. Within the 20 ms the count may be off.
  EXPECT_NEAR(static_cast<double>(tone->first), 24000.0, 480.0);
}

TEST(FakeDeviceProduct, EndsAsTheDeviceDoes) {
  struct Case {
    const char* script;
    const char* statusStart;  // the last status line begins with it
    const char* code;         // ...and holds this code
    DWORD exit;
  };
  const Case cases[] = {
      // Refused at activation: the permission is missing.
      {"denied", "error:permission", "", 2},
      // Gone while capturing: one line with the audio client's code.
      {"tone:300,invalidated:0", "error:The audio capture stopped: ", "(0x88890004)", 3},
  };
  for (const Case& c : cases) {
    auto child = product(c.script);
    ASSERT_TRUE(child) << c.script;
    EXPECT_EQ(child->awaitExit(kBound), c.exit) << c.script << ": " << child->errorText();
    std::string text = child->errorText();
    if (text.starts_with("ready\n")) text.erase(0, 6);
    EXPECT_TRUE(text.starts_with(c.statusStart)) << c.script << ": " << text;
    EXPECT_NE(text.find(c.code), std::string::npos) << c.script << ": " << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
  }
}

}  // namespace
}  // namespace sac::windows::test
