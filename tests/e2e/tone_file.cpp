/*
 * Renders a tone as a 16-bit PCM WAV file, built whole in memory and written out at the end. The
 * header goes first, so its sizes are computed from the frame count before any sample exists. Each
 * sample is then shaped, scaled per channel, quantised and appended low byte first.
 */
#include "tone_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace sac::e2e {
namespace {

constexpr std::uint32_t kRate = 48000;

void putLe(std::vector<char>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::int16_t quantise(double x) {
  return static_cast<std::int16_t>(std::lround(std::clamp(x, -1.0, 32767.0 / 32768.0) * 32768.0));
}

}  // namespace

void writeToneWav(const std::string& path, const Tone& tone) {
  const auto frames = static_cast<std::uint32_t>(tone.seconds * kRate);
  const auto channels = static_cast<std::uint16_t>(tone.channels);
  const std::uint32_t dataBytes = frames * channels * 2;
  std::vector<char> out;
  out.reserve(44 + dataBytes);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // Counts what follows this field: 36 more header bytes, then the samples.
  putLe(out, 36 + dataBytes, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  putLe(out, 16, 4);
  putLe(out, 1, 2);  // integer PCM
  putLe(out, channels, 2);
  putLe(out, kRate, 4);
  putLe(out, kRate * channels * 2, 4);
  putLe(out, channels * 2, 2);
  putLe(out, 16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  putLe(out, dataBytes, 4);
  for (std::uint32_t n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) / kRate;
    const double gain = tone.rampSeconds > 0 ? std::min(1.0, t / tone.rampSeconds) : 1.0;
    const double cycles = tone.frequency * t;
    // A quarter into a period the ramp stands at 2 * 0.25 - 1 = -0.5.
    const double wave = tone.waveform == Waveform::ramp ? 2 * (cycles - std::floor(cycles)) - 1
                                                        : std::sin(2 * std::numbers::pi * cycles);
    const double s = wave * gain;
    for (int channel = 0; channel < tone.channels; ++channel) {
      const double amplitude = channel == 1 ? tone.rightAmplitude : tone.leftAmplitude;
      putLe(out, static_cast<std::uint16_t>(quantise(s * amplitude)), 2);
    }
  }
  std::ofstream file(path, std::ios::binary);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  // A failed open makes the write fail too, so this check also catches a bad path.
  if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace sac::e2e
