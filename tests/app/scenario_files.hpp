// Scenarios on disk for the simulated process, the call log it writes, and the small builders
// that keep scenario tables readable.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sac::test {

// A uniquely named file in the test's temporary folder, removed when the object goes.
class TempFile {
 public:
  explicit TempFile(const std::string& contents);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  std::string read() const;

 private:
  std::string path_;
};

// A scenario file and an empty call log beside it.
class ScenarioFiles {
 public:
  explicit ScenarioFiles(const nlohmann::json& scenario) : scenario_(scenario.dump()), log_("") {}

  // The sim's arguments: the scenario and the call log.
  std::vector<std::string> arguments() const { return {scenario_.path(), log_.path()}; }
  // The call log, one parsed object per line.
  std::vector<nlohmann::json> calls() const;
  std::string callLogText() const { return log_.read(); }

 private:
  TempFile scenario_;
  TempFile log_;
};

// The bytes of 32-bit floats in the host's order, as hex: what a sample buffer holds.
std::string floatsHex(std::initializer_list<float> samples);

// PCM16 samples as the bytes standard output carries: least significant byte first.
std::string pcm16(std::initializer_list<int> samples);

// A 32-bit float linear-PCM stream description.
nlohmann::json floatFormat(double sampleRate, std::uint32_t channels, bool nonInterleaved = false);

// A buffer event whose list holds one buffer of `samples` (interleaved, or one channel).
nlohmann::json floatBufferEvent(double sampleRate, std::uint32_t channels, std::int64_t frames,
                                std::initializer_list<float> samples);

// `count` buffer events of `frames` mono samples at 24000 Hz, every sample `value`.
nlohmann::json constantBufferEvents(int count, float value, std::int64_t frames);

}  // namespace sac::test
