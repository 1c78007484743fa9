// Hot loops are compiled twice on x86-64 Linux, for the baseline instruction set and for AVX2,
// and the loader picks one per machine. Both are the same plain code with each operation rounded
// on its own (contraction is off, so no fused multiply-add appears), so they give the same bits;
// the wider vectors only do more samples per instruction.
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

#if defined(__x86_64__) && defined(__linux__) && !defined(SAC_AUDIO_BASELINE_ONLY)
#define SAC_AUDIO_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define SAC_AUDIO_VECTOR_CLONES
#endif
