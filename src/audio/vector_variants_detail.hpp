// How a hot loop is built per variant: its body, written once as an always-inline lambda, is
// inlined into one function per instruction set, where the compiler vectorises it for that set.
#pragma once

#include "audio/vector_variants.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(SAC_AUDIO_BASELINE_ONLY)
#define SAC_AUDIO_X86_AVX2 1
#if !defined(SAC_AUDIO_AVX2_ONLY)
#define SAC_AUDIO_X86_V4 1
#endif
#endif

// For a lambda body: inline it into whichever variant calls it. For a helper the bodies call:
// the same, so it too is compiled for the variant's instruction set. Compilers that build no
// variants (MSVC) need neither hint.
#if defined(__GNUC__) || defined(__clang__)
#define SAC_AUDIO_INLINE_BODY __attribute__((always_inline))
#define SAC_AUDIO_INLINE_HELPER [[gnu::always_inline]]
#else
#define SAC_AUDIO_INLINE_BODY
#define SAC_AUDIO_INLINE_HELPER
#endif

// Unrolls the loop that follows completely (`count` is its trip count), so what each step
// keeps can live in registers; MSVC, which builds no variants, has no such hint.
#if defined(__clang__)
#define SAC_AUDIO_PRAGMA(text) _Pragma(#text)
#define SAC_AUDIO_UNROLL(count) SAC_AUDIO_PRAGMA(unroll count)
#elif defined(__GNUC__)
#define SAC_AUDIO_PRAGMA(text) _Pragma(#text)
#define SAC_AUDIO_UNROLL(count) SAC_AUDIO_PRAGMA(GCC unroll count)
#else
#define SAC_AUDIO_UNROLL(count)
#endif

namespace sac::audio::detail {

#if defined(SAC_AUDIO_X86_V4)
template <typename Body>
[[gnu::noinline, gnu::target("arch=x86-64-v4")]] auto runX86_64V4(const Body& body) {
  return body();
}
#endif
#if defined(SAC_AUDIO_X86_AVX2)
template <typename Body>
[[gnu::noinline, gnu::target("avx2")]] auto runAvx2(const Body& body) {
  return body();
}
#endif

// Runs `body` as compiled for `variant`; a variant this build does not carry runs the baseline.
template <typename Body>
SAC_AUDIO_INLINE_HELPER inline auto runVariant(VectorVariant variant, const Body& body) {
  switch (variant) {
#if defined(SAC_AUDIO_X86_V4)
    case VectorVariant::x86_64_v4:
      return runX86_64V4(body);
#endif
#if defined(SAC_AUDIO_X86_AVX2)
    case VectorVariant::avx2:
      return runAvx2(body);
#endif
    default:
      return body();
  }
}

}  // namespace sac::audio::detail
