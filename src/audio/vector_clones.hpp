// Hot loops are compiled three times on x86-64 Linux, for the baseline instruction set, for AVX2
// and for x86-64-v4 (AVX-512), and the loader picks one per machine. All are the same plain code
// with each operation rounded on its own (contraction is off, so no fused multiply-add appears),
// so they give the same bits; the wider vectors only do more samples per instruction.
//
// A machine runs only one of them; to test the others there, build with SAC_AUDIO_BASELINE_ONLY
// or SAC_AUDIO_AVX2_ONLY defined.
#pragma once

// The loader runs the clone resolver before ThreadSanitizer's runtime is ready, and the
// instrumented resolver then crashes; such builds keep the baseline loops only.
#if defined(__SANITIZE_THREAD__)
#define SAC_AUDIO_BASELINE_ONLY
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SAC_AUDIO_BASELINE_ONLY
#endif
#endif

#if !defined(__x86_64__) || !defined(__linux__) || defined(SAC_AUDIO_BASELINE_ONLY)
#define SAC_AUDIO_VECTOR_CLONES
#elif defined(SAC_AUDIO_AVX2_ONLY)
#define SAC_AUDIO_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define SAC_AUDIO_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif
