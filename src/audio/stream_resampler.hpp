// One channel resampled as a stream, for a capture that receives audio at whatever rate its system
// runs at and must hand on the output rate: blocks of any length go in, and what comes out is the
// same, sample for sample, as one long block would give. Unlike the per-buffer `resample` (linear,
// stateless, a rule of the conversion), this one is band-limited: a windowed-sinc polyphase filter,
// so content above the output's Nyquist frequency is removed, not folded back into the audible
// band.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/vector_variants.hpp"

namespace sac::audio {

class StreamResampler {
 public:
  // Both rates in Hz, above zero. Equal rates pass samples on unchanged.
  StreamResampler(std::uint32_t inputRate, std::uint32_t outputRate);
  // The same, with the filter's loop as compiled for `variant` (which the CPU must run).
  StreamResampler(VectorVariant variant, std::uint32_t inputRate, std::uint32_t outputRate);

  std::uint32_t inputRate() const { return inputRate_; }

  // The most samples the next `inputFrames` input samples can bring out.
  std::size_t mostOutputFor(std::size_t inputFrames) const;

  // Takes `input` and writes the samples it completes to the start of `output`, which holds at
  // least mostOutputFor(input.size()); returns how many. Allocates only while the blocks grow.
  std::size_t process(std::span<const float> input, std::span<float> output);

  // How far the signal in the output lags the input, in input samples: half the filter's span
  // (0 when the rates are equal). Output sample n holds the input as it was at n * input rate /
  // output rate - delayInInputSamples().
  double delayInInputSamples() const;

  // The filter: output sample n is the sum, over k, of taps(p)[k] times input sample
  // floor(n * in / out) - (size - 1) + k (silence before the first), where p is (n * in) mod out,
  // below phases(), and in / out are the rates over their greatest common divisor. The products
  // are summed in 16 lanes (lane l takes k = l, l + 16, ... in turn), which are then added
  // pairwise: lane l and l + 8, then l + 4, l + 2, l + 1. Empty when the rates are equal.
  std::uint32_t phases() const { return up_; }
  std::span<const float> taps(std::uint32_t phase) const;

 private:
  VectorVariant variant_;
  std::uint32_t inputRate_;
  std::uint32_t up_ = 1;    // output rate / gcd
  std::uint32_t down_ = 1;  // input rate / gcd
  // down_ / up_ as whole input samples and the phases left over, so a step needs no division.
  std::size_t wholeStep_ = 0;
  std::uint32_t phaseStep_ = 0;
  std::size_t taps_ = 0;  // per phase
  // Phase p's taps at [p * taps_, (p + 1) * taps_), the oldest input sample first.
  std::vector<float> coefficients_;
  // The last taps_ - 1 input samples, then the block being worked through.
  std::vector<float> window_;
  // The next output sample's place: input sample `nextInput_` of the window (past the history),
  // plus phase_ / up_ of a sample.
  std::size_t nextInput_ = 0;
  std::uint32_t phase_ = 0;
};

}  // namespace sac::audio
