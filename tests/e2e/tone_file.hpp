// Test sounds as WAV files that pw-play and paplay can play.
#pragma once

#include <string>

namespace sac::e2e {

enum class Waveform {
  sine,
  // Rises in a straight line from -amplitude to +amplitude over each period, then drops back: its
  // value tells where in the period a sample lies, so a recording shows what of it was skipped,
  // repeated or delayed.
  ramp,
};

struct Tone {
  double frequency = 440;
  Waveform waveform = Waveform::sine;
  double seconds = 10;
  double leftAmplitude = 0.5;  // peak, relative to full scale
  double rightAmplitude = 0.5;
  // The first channel plays at leftAmplitude, the second at rightAmplitude, any further one at
  // leftAmplitude.
  int channels = 2;
  // When positive, both amplitudes rise linearly from zero over this time, so the level heard at
  // any instant tells how far into the sound it is.
  double rampSeconds = 0;
};

// 16-bit, 48000 Hz (the rate of the test sinks, so players need no resampling), stereo unless the
// tone says otherwise.
void writeToneWav(const std::string& path, const Tone& tone);

}  // namespace sac::e2e
