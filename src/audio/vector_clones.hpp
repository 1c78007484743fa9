// Hot loops are compiled twice on x86-64 Linux, for the baseline instruction set and for AVX2,
// and the loader picks one per machine. Both are the same plain code with each operation rounded
// on its own (contraction is off, so no fused multiply-add appears), so they give the same bits;
// the wider vectors only do more samples per instruction.
#pragma once

#if defined(__x86_64__) && defined(__linux__) && !defined(SAC_AUDIO_BASELINE_ONLY)
#define SAC_AUDIO_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define SAC_AUDIO_VECTOR_CLONES
#endif
