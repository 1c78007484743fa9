// The process as a parent on Windows sees it: the Windows process layer around a probe backend
// (every path, no audio service needed) and the real product (its set-up on this system).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <iostream>
#include <string>
#include <vector>

#include "audio/quantise.hpp"
#include "child_process.hpp"
#include "probe_pattern.hpp"

namespace sac::windows::test {
namespace {

using namespace std::chrono_literals;

// Generous bounds: they only turn a hang into a failure, they measure nothing.
constexpr auto kBound = 20s;

std::optional<ChildProcess> probe(const std::string& mode) {
  return ChildProcess::start(SAC_PROCESS_PROBE, mode);
}

TEST(WindowsProcess, EndOfStandardInputEndsWithZeroAtOnce) {
  auto child = probe("idle");
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->awaitErrorLine(kBound)) << child->errorText();
  ASSERT_EQ(child->errorText(), "ready\n");

  const auto closed = std::chrono::steady_clock::now();
  child->closeStandardInput();
  const auto code = child->awaitExit(kBound);
  const auto took = std::chrono::steady_clock::now() - closed;
  ASSERT_TRUE(code) << "still running after its standard input ended";
  EXPECT_EQ(*code, 0u);
  EXPECT_EQ(child->errorText(), "ready\n");
  std::cout << "end of standard input to exit: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
}

// A parent's zero-length write (Node's stdin.write('')) arrives as a read of zero bytes: the pipe
// is still open, and the capture goes on until the pipe's real end.
TEST(WindowsProcess, AZeroLengthWriteOnStandardInputDoesNotEndIt) {
  for (const InputPipe input : {InputPipe::anonymous, InputPipe::messages}) {
    const auto kind = input == InputPipe::messages ? "message pipe" : "anonymous pipe";
    auto child = ChildProcess::start(SAC_PROCESS_PROBE, "idle", input);
    ASSERT_TRUE(child) << kind;
    ASSERT_TRUE(child->awaitErrorLine(kBound)) << kind << ": " << child->errorText();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(child->writeStandardInput("", 0)) << kind;
    EXPECT_FALSE(child->awaitExit(500ms)) << kind << ": ended on a zero-length write";
    ASSERT_TRUE(child->writeStandardInput("x", 1)) << kind;
    child->closeStandardInput();
    EXPECT_EQ(child->awaitExit(kBound), 0u) << kind;
  }
}

TEST(WindowsProcess, StandardOutputCarriesThePcmBytesUntranslated) {
  const std::vector<std::uint8_t> pattern = audio::quantise(probePattern);
  for (const std::uint8_t textByte :
       std::initializer_list<std::uint8_t>{0x0A, 0x0D, 0x1A, 0x00, 0xFF}) {
    ASSERT_NE(std::find(pattern.begin(), pattern.end(), textByte), pattern.end()) << +textByte;
  }
  auto child = probe("pattern");
  ASSERT_TRUE(child);
  const std::size_t repeats = 1000;
  ASSERT_TRUE(child->awaitOutput(pattern.size() * repeats, kBound)) << child->errorText();
  for (std::size_t i = 0; i < pattern.size() * repeats; ++i) {
    ASSERT_EQ(child->output()[i], pattern[i % pattern.size()]) << "byte " << i;
  }
  child->closeStandardInput();
  EXPECT_EQ(child->awaitExit(kBound), 0u);
}

TEST(WindowsProcess, AReaderThatGoesAwayEndsTheProcessWithZeroAndNoStatus) {
  auto child = probe("pattern");
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->awaitOutput(4096, kBound)) << child->errorText();
  ASSERT_TRUE(child->awaitErrorLine(kBound));
  child->closeStandardOutput();
  EXPECT_EQ(child->awaitExit(kBound), 0u);
  EXPECT_EQ(child->errorText(), "ready\n");
}

TEST(WindowsProcess, StatusLinesAndExitCodes) {
  struct Case {
    const char* mode;
    const char* lastLine;
    DWORD code;
  };
  const Case cases[] = {
      {"refused", "error:permission\n", 2},
      {"no-output", "error:No display is available to capture audio from.\n", 3},
      // The system's words byte for byte: UTF-8 in, UTF-8 out, line breaks and all.
      {"fails",
       "error:Le p\xc3\xa9riph\xc3\xa9rique est introuvable. \xd0\xa3\xd1\x81\xd1\x82\xd1\x80"
       "\xd0\xbe\xd0\xb9\xd1\x81\xd1\x82\xd0\xb2\xd0\xbe \xf0\x9f\x8e\xa7\r\nSecond line\n",
       3},
      {"stops", "error:The device was removed.\n", 3},
  };
  for (const Case& c : cases) {
    auto child = probe(c.mode);
    ASSERT_TRUE(child) << c.mode;
    EXPECT_EQ(child->awaitExit(kBound), c.code) << c.mode;
    const std::string& text = child->errorText();
    // A stop may follow "ready"; every other end is the only line.
    const std::string expected = std::string(c.mode) == "stops" && text.starts_with("ready\n")
                                     ? "ready\n" + std::string(c.lastLine)
                                     : c.lastLine;
    EXPECT_EQ(text, expected) << c.mode;
  }
}

TEST(WindowsProcess, TheParentIsTheProcessThatStartedUs) {
  auto child = probe("parent");
  ASSERT_TRUE(child);
  EXPECT_EQ(child->awaitExit(kBound), 0u);
  const std::string line(child->output().begin(), child->output().end());
  EXPECT_EQ(line, "parent=" + std::to_string(::GetCurrentProcessId()) +
                      " own=" + std::to_string(child->processId()) + "\n");
}

TEST(WindowsProcess, WithItsParentGoneAProcessLeavesOutOnlyItsOwnTree) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE go = ::CreateEventW(&inheritable, TRUE, FALSE, nullptr);
  ASSERT_NE(go, nullptr);
  // The middle process starts the last one and ends; only then may the last one look for its
  // parent. It writes its answer on the standard output it shares with the middle one.
  auto middle = probe("orphan " + std::to_string(reinterpret_cast<std::uintptr_t>(go)));
  ASSERT_TRUE(middle);
  ASSERT_EQ(middle->awaitExit(kBound), 0u);
  ::SetEvent(go);
  const bool answered = middle->awaitOutputEnd(kBound);
  ::CloseHandle(go);
  ASSERT_TRUE(answered);
  const std::string line(middle->output().begin(), middle->output().end());
  // "parent=<id> own=<id>\n" with the two ids equal.
  const std::size_t ownAt = line.find(" own=");
  ASSERT_TRUE(line.starts_with("parent=") && ownAt != std::string::npos && line.ends_with("\n"))
      << line;
  const std::string parent = line.substr(7, ownAt - 7);
  const std::string own = line.substr(ownAt + 5, line.size() - ownAt - 6);
  EXPECT_EQ(parent, own) << line;
  EXPECT_NE(own, std::to_string(middle->processId()));
}

// The real capture on this system: under Wine, which has no process loopback, one "error:" line
// with the system's words and code 3; on Windows with an audio service, "ready" and PCM until
// its standard input ends.
TEST(WindowsProcess, TheProductReportsItsSetUp) {
  auto child = ChildProcess::start(SAC_PRODUCT);
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->awaitErrorLine(kBound)) << "no status line";
  if (child->errorText() == "ready\n") {
    EXPECT_TRUE(child->awaitOutput(48000, kBound)) << "less than a second of PCM";
    child->closeStandardInput();
    EXPECT_EQ(child->awaitExit(kBound), 0u);
    return;
  }
  EXPECT_EQ(child->awaitExit(kBound), 3u) << child->errorText();
  const std::string& text = child->errorText();
  ASSERT_TRUE(text.starts_with("error:")) << text;
  EXPECT_GT(text.size(), std::string("error:\n").size()) << "no description";
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
  EXPECT_TRUE(child->output().empty());
  std::cout << "the product said: " << text;
}

}  // namespace
}  // namespace sac::windows::test
