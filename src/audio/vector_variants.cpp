/*
 * Settles which compiled form of the hot loops runs: build macros fix the candidates, the CPU is
 * asked about each, and the choice is kept for the whole process.
 */
#include "audio/vector_variants.hpp"

#include "audio/vector_variants_detail.hpp"

namespace sac::audio {

const char* variantName(VectorVariant variant) {
  switch (variant) {
    case VectorVariant::baseline:
      return "baseline";
    case VectorVariant::avx2:
      return "avx2";
    case VectorVariant::x86_64_v4:
      return "x86-64-v4";
  }
  return "unknown";
}

std::span<const VectorVariant> builtVariants() {
  // Static, so the returned span stays valid. Keep the order narrowest to widest: bestVariant()
  // takes the last match.
  static constexpr VectorVariant variants[] = {
      VectorVariant::baseline,
#if defined(SAC_AUDIO_X86_AVX2)
      VectorVariant::avx2,
#endif
#if defined(SAC_AUDIO_X86_V4)
      VectorVariant::x86_64_v4,
#endif
  };
  return variants;
}

// Asks about the CPU, not the build: true is possible for a variant builtVariants() omits, which
// runVariant runs as baseline.
bool cpuRuns(VectorVariant variant) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // Needed if a static initialiser gets here before the runtime's own CPU detection; repeating it
  // is harmless.
  __builtin_cpu_init();
  switch (variant) {
    case VectorVariant::baseline:
      return true;
    case VectorVariant::avx2:
      return __builtin_cpu_supports("avx2");
    case VectorVariant::x86_64_v4:
      // The AVX-512 part of x86-64-v4 and what it adds to x86-64-v3 (AVX2, FMA, BMI...).
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx2") &&
             __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") &&
             __builtin_cpu_supports("bmi2");
  }
  return false;
#else
  return variant == VectorVariant::baseline;
#endif
}

VectorVariant bestVariant() {
  static const VectorVariant best = [] {
    VectorVariant chosen = VectorVariant::baseline;
    for (VectorVariant variant : builtVariants()) {
      // No early exit: with AVX2 but no AVX-512, chosen goes baseline, avx2, then stays.
      if (cpuRuns(variant)) chosen = variant;
    }
    return chosen;
  }();
  return best;
}

}  // namespace sac::audio
