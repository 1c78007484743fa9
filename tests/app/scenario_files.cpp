/*
 * Puts test scenarios on disk and builds the JSON and byte strings they are made of and checked
 * against. A scenario is written in full before the simulated process starts, and the log is read
 * back by path, so the two sides share nothing but file names. Input samples travel as hex of
 * their float bytes inside buffer events, while expected output is built directly as PCM16 bytes.
 */
#include "scenario_files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sac::test {

TempFile::TempFile(const std::string& contents) {
  // mkstemp replaces the six X's in place, so the string must be writable and holds the real name
  // only after the call.
  std::string pattern = testing::TempDir() + "sim-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error(std::string("mkstemp: ") + std::strerror(errno));
  path_ = pattern;
  const char* data = contents.data();
  std::size_t left = contents.size();
  // write may take fewer bytes than asked, so the loop goes on from where it stopped. Empty
  // contents skip it and leave an empty file, which is how the call log starts.
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      throw std::runtime_error(std::string("write: ") + std::strerror(errno));
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  ::close(fd);
}

TempFile::~TempFile() {
  std::remove(path_.c_str());
}

// Opens the file afresh on each call, so it sees what another process has written since. An empty
// file gives an empty string.
std::string TempFile::read() const {
  std::ifstream file(path_, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A line that is not complete JSON makes parse throw, so call this once the process has ended. The
// final newline adds no entry.
std::vector<nlohmann::json> ScenarioFiles::calls() const {
  std::vector<nlohmann::json> entries;
  std::istringstream lines(log_.read());
  for (std::string line; std::getline(lines, line);) entries.push_back(nlohmann::json::parse(line));
  return entries;
}

std::string floatsHex(std::initializer_list<float> samples) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (const float sample : samples) {
    // Copying the bytes keeps the host's order: on a little-endian host 0.5f, 0x3F000000, becomes
    // "0000003f".
    unsigned char bytes[sizeof sample];
    std::memcpy(bytes, &sample, sizeof sample);
    for (const unsigned char byte : bytes) {
      hex += digits[byte >> 4];
      hex += digits[byte & 0xF];
    }
  }
  return hex;
}

std::string pcm16(std::initializer_list<int> samples) {
  std::string bytes;
  for (const int sample : samples) {
    // Going through the unsigned type keeps the two's complement bits and makes the shift plain:
    // -2 is 0xFFFE, sent as FE FF, and 16383 is 0x3FFF, sent as FF 3F.
    const auto value = static_cast<std::uint16_t>(static_cast<std::int16_t>(sample));
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>(value >> 8);
  }
  return bytes;
}

nlohmann::json floatFormat(double sampleRate, std::uint32_t channels, bool nonInterleaved) {
  // lpcm; float | packed, plus non-interleaved when asked.
  return {{"formatID", 1819304813},
          {"formatFlags", nonInterleaved ? 0x29 : 0x9},
          {"sampleRate", sampleRate},
          {"channelsPerFrame", channels},
          {"bitsPerChannel", 32}};
}

// The frame count is passed on as given and not checked against the samples, so the caller must
// keep the two in step.
nlohmann::json floatBufferEvent(double sampleRate, std::uint32_t channels, std::int64_t frames,
                                std::initializer_list<float> samples) {
  return {{"buffer",
           {{"format", floatFormat(sampleRate, channels)},
            {"frames", frames},
            {"buffers", nlohmann::json::array({{{"hex", floatsHex(samples)}}})}}}};
}

nlohmann::json constantBufferEvents(int count, float value, std::int64_t frames) {
  std::string hex;
  // Eight hex digits per mono sample: 480 frames give 3840 digits, or 1920 bytes. The text is
  // built once and reused for each event.
  for (std::int64_t i = 0; i < frames; ++i) hex += floatsHex({value});
  nlohmann::json buffer = nlohmann::json::object();
  buffer["hex"] = hex;
  nlohmann::json list = nlohmann::json::array();
  list.push_back(buffer);
  nlohmann::json events = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    events.push_back(
        {{"buffer", {{"format", floatFormat(24000, 1)}, {"frames", frames}, {"buffers", list}}}});
  }
  return events;
}

}  // namespace sac::test
