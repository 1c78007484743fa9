// The hot loops are compiled once per instruction set: for the baseline, for AVX2 and for
// x86-64-v4 (AVX-512) on x86-64. Each variant is the same plain code with each operation rounded
// on its own (contraction is off, so no fused multiply-add appears), so all give the same bits;
// the wider vectors only do more samples per instruction. A call picks the best variant the CPU
// runs; tests call each variant by name, so every one is checked on a machine that runs it.
#pragma once

#include <span>

namespace sac::audio {

enum class VectorVariant { baseline, avx2, x86_64_v4 };

const char* variantName(VectorVariant variant);
// The variants this build carries, baseline first. Allocates nothing. SAC_AUDIO_BASELINE_ONLY and
// SAC_AUDIO_AVX2_ONLY build fewer, to measure what machines without the wider ones get.
std::span<const VectorVariant> builtVariants();
// Whether this CPU runs the variant's instructions.
bool cpuRuns(VectorVariant variant);
// The widest variant that is built and that this CPU runs; decided once.
VectorVariant bestVariant();

}  // namespace sac::audio
