// Measurements on captured mono PCM16 that the end-to-end tests assert on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sac::e2e {

inline constexpr double kCaptureRate = 24000.0;
inline constexpr double kFullScale = 32768.0;

std::vector<std::int16_t> samplesFromBytes(std::span<const std::uint8_t> bytes);

// Amplitude (peak, relative to full scale) of the component at `frequency` Hz, by a single-bin DFT.
// Exact for a steady tone when the window holds a whole number of its periods; a window of a whole
// second does for every whole-Hz tone.
double toneAmplitude(std::span<const std::int16_t> samples, double frequency,
                     double sampleRate = kCaptureRate);

double decibels(double ratio);

// The whole-Hz frequency in [low, high] with the largest toneAmplitude.
double strongestFrequency(std::span<const std::int16_t> samples, int low, int high,
                          double sampleRate = kCaptureRate);

// A steady sine obeys x[n] = 2 cos(w) x[n-1] - x[n-2]; a dropped, repeated or shifted stretch
// breaks that at its edges. Returns the largest deviation from the recurrence, relative to full
// scale, and where it occurs.
struct SineBreak {
  double deviation = 0;
  std::size_t index = 0;
};
SineBreak largestSineBreak(std::span<const std::int16_t> samples, double frequency,
                           double sampleRate = kCaptureRate);

// What a recording of a ramp (tone_file.hpp's Waveform::ramp, `periodSamples` long at this
// rate) kept of it. Where a sample lies in the ramp says which sample of the source it is, so
// between any two samples the source's advance can be set against the recording's: the
// recording skipped sound where the source moved on further, repeated sound where it moved on
// less. Silence (2 ms or more without a sample above 16) is counted apart: it holds up the
// sound without taking any of it. The comparisons are made every `compareEvery` samples (0.4 of
// a period unless given), and across each silence, so that a frame repeated or dropped in every
// short cycle adds up to a step that the samples' own noise does not hide; a step of up to 1.5
// samples is noise, and only `netSkippedSamples` keeps it. Steps of half a period or more cannot
// be told from their complement. Near the ramp's drop and a silence's edges the resampled wave
// is a blend: those samples say nothing.
struct RampKept {
  double level = 0;  // the ramp's amplitude (relative to full scale), from its slope
  std::size_t silentSamples = 0;
  std::size_t silences = 0;
  double skippedSamples = 0;
  double repeatedSamples = 0;
  std::size_t skips = 0;
  std::size_t repeats = 0;
  // The source's advance beyond what played, from the first sample judged to the last: every
  // step, noise included, whose noise does not add up (positive: skipped).
  double netSkippedSamples = 0;
  // The same, from the steps within sound only: across a silence the blend of its edges leaves
  // the reading a sample or two off, which only the step's own bound judges.
  double netSkippedWithinSound = 0;
};
RampKept followRamp(std::span<const std::int16_t> samples, double periodSamples,
                    double compareEvery = 0);

// Index of the first sample whose magnitude exceeds `threshold` (relative to full scale), or
// samples.size() when there is none.
std::size_t firstSampleAbove(std::span<const std::int16_t> samples, double threshold);

double peakMagnitude(std::span<const std::int16_t> samples);

}  // namespace sac::e2e
