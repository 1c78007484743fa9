#!/usr/bin/env python3
"""Writes the seed corpus of the conversion fuzzer (see conversion_fuzzer.cpp for the layout)."""
import math
import pathlib
import struct

LPCM = 0x6C70636D
FLOAT = 1
PACKED = 1 << 3
NON_INTERLEAVED = 1 << 5
QUICK_FRAMES = 0  # any byte other than the two below
LARGE_FRAMES = ord("L")
RAW_FRAMES = ord("R")

# A few samples at the edges of the rules; the fuzzer repeats them to fill every buffer.
EDGE_SAMPLES = struct.pack("<8f", 0.5, -1.0, 0.25, math.inf, -math.inf, math.nan, -0.0, 0.99999)


def seed(rate, frames, buffers, flags=FLOAT | PACKED, channels=1, bits=32, format_id=LPCM,
         frame_mode=QUICK_FRAMES, samples=EDGE_SAMPLES):
    """buffers: list of (has_data, size_mode, raw) with size modes 0 exact, 1 short by raw,
    2 long by raw, 3 raw size."""
    out = struct.pack("<dIIIIBq", rate, format_id, flags, channels, bits, frame_mode, frames)
    out += struct.pack("<B", len(buffers))
    for has_data, size_mode, raw in buffers:
        out += struct.pack("<BI", (0 if has_data else 1) | (size_mode << 1), raw)
    return out + samples


EXACT = (True, 0, 0)
SEEDS = {
    "mono_24000_480": seed(24000, 480, [EXACT]),
    "mono_24000_non_interleaved": seed(24000, 480, [EXACT], flags=FLOAT | NON_INTERLEAVED),
    "stereo_48000_1024": seed(48000, 1024, [EXACT], channels=2),
    "mono_2_20_frames": seed(44100, 2**20, [EXACT], frame_mode=LARGE_FRAMES),
    "stereo_48000_non_interleaved": seed(48000, 1024, [EXACT, EXACT], channels=2,
                                         flags=FLOAT | NON_INTERLEAVED),
    "stereo_44100_441": seed(44100, 441, [EXACT], channels=2),
    "eight_channels_96000": seed(96000, 1024, [EXACT], channels=8),
    "three_channels_22050": seed(22050, 100, [EXACT], channels=3),
    "zero_channels": seed(24000, 16, [EXACT], channels=0),
    "interleaved_one_byte_short": seed(24000, 16, [(True, 1, 1)], channels=2),
    "interleaved_second_buffer": seed(24000, 16, [EXACT, EXACT], channels=2),
    "interleaved_empty_list": seed(24000, 16, [], channels=2),
    "interleaved_without_data": seed(24000, 16, [(False, 0, 0)], channels=2),
    "non_interleaved_empty_list": seed(24000, 16, [], flags=FLOAT | NON_INTERLEAVED),
    "non_interleaved_without_data": seed(24000, 16, [EXACT, (False, 3, 0xFFFFFFFF)],
                                         flags=FLOAT | NON_INTERLEAVED),
    "non_interleaved_ten_bytes": seed(24000, 3, [(True, 3, 10)], flags=FLOAT | NON_INTERLEAVED),
    "non_interleaved_short_and_long": seed(32000, 300, [(True, 1, 37), (True, 2, 11)],
                                           flags=FLOAT | NON_INTERLEAVED),
    "rate_8000": seed(8000, 2, [EXACT]),
    "rate_16000": seed(16000, 4, [EXACT]),
    "rate_12000": seed(12000, 2, [EXACT]),
    "rate_hair_above": seed(24000.001, 1024, [EXACT]),
    "rate_zero": seed(0.0, 64, [EXACT]),
    "rate_negative_zero": seed(-0.0, 64, [EXACT]),
    "rate_nan": seed(math.nan, 64, [EXACT]),
    "rate_infinite": seed(math.inf, 64, [EXACT]),
    "rate_negative": seed(-48000, 64, [EXACT]),
    "rate_tiny": seed(1e-300, 64, [EXACT]),
    "rate_small_long_output": seed(30, 1000, [EXACT], frame_mode=LARGE_FRAMES),
    "rate_one_longer_output": seed(1, 120, [EXACT], frame_mode=LARGE_FRAMES),
    "one_frame_at_48000": seed(48000, 1, [EXACT]),
    "integer_pcm": seed(24000, 16, [EXACT], flags=PACKED, bits=16),
    "double_pcm": seed(24000, 16, [EXACT], bits=64),
    "not_lpcm": seed(24000, 16, [EXACT], format_id=0x2E6D7033),
    "zero_frames": seed(24000, 0, [EXACT]),
    "negative_frames": seed(24000, -5, [EXACT]),
    "huge_frames_and_channels": seed(24000, 2**63 - 1, [EXACT], channels=0xFFFFFFFF,
                                     frame_mode=RAW_FRAMES),
}

if __name__ == "__main__":
    directory = pathlib.Path(__file__).parent / "corpus"
    directory.mkdir(exist_ok=True)
    for name, data in SEEDS.items():
        (directory / name).write_bytes(data)
