// Arbitrary stream descriptions, frame counts and buffer lists through the whole conversion.
// Each buffer's bytes are a heap block of exactly its stated size, so the sanitizer reports any
// read past it; a malloc hook counts what the conversion allocates, which must stay within what
// the frame count and the result imply.
//
// Input, little-endian, read from the front (missing bytes read as zero):
//   f64 sample rate, u32 format id, u32 format flags, u32 channels, u32 bits per channel,
//   u8 frame mode, i64 frame count (mode 'L': reduced to -2^20 ... 2^20, then shifted right by
//   its top byte mod 21; mode 'R': as is where the conversion refuses it, otherwise as in the
//   quick modes; any other mode, the quick ones where most runs stay: reduced to -4096 ... 4096,
//   then halved until the resampled output is at most 8192 samples or too long to build),
//   u8 buffer count (mod 17), then per buffer: u8 flags (bit 0: no data; bits 1-2: size mode:
//   0 what the frames need, 1 that less the u32 mod 65536, 2 that plus it, 3 the u32 itself),
//   u32; then sample bytes, repeated to fill every buffer. Buffers with data hold at most
//   max(64 KiB, 8 bytes a frame) together; the one that reaches past it is cut short there.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/mono_pcm16.hpp"
#include "audio/stream_format.hpp"

namespace {

using sac::audio::BufferView;
using sac::audio::maxSamplesPerArray;
using sac::audio::StreamFormat;

constexpr std::int64_t outputSampleRate = 24000;
constexpr std::int64_t maxFrames = std::int64_t{1} << 20;
constexpr std::int64_t quickMaxFrames = 4096;
constexpr double quickMaxOutput = 8192;
constexpr std::int64_t dataBudgetFloor = 64 * 1024;

bool counting = false;
std::size_t bytesAllocated = 0;

void onMalloc(const volatile void*, std::size_t size) {
  if (counting) bytesAllocated += size;
}
void onFree(const volatile void*) {}

// The decoding has no coverage of its own: a branch or loop count that only large inputs reach
// would be a rare feature, and the fuzzer would spend most of its time on the costliest inputs
// instead of on what the conversion does with them.
#define SAC_UNCOVERED [[clang::no_sanitize("coverage"), gnu::noinline]]

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  template <typename T>
  SAC_UNCOVERED T read() {
    std::uint8_t bytes[sizeof(T)] = {};
    for (std::size_t i = 0; i < sizeof(T) && offset_ < size_; ++i) bytes[i] = data_[offset_++];
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }

  // The rest of the input, repeated to fill `size` bytes (zeros when nothing is left).
  SAC_UNCOVERED void fill(std::uint8_t* out, std::size_t size) const {
    const std::size_t left = size_ - offset_;
    if (left == 0 || size == 0) {
      std::memset(out, 0, size);
      return;
    }
    std::size_t done = std::min(left, size);
    std::memcpy(out, data_ + offset_, done);
    // Doubling copies of what is already there keep long buffers cheap to fill.
    while (done < size) {
      const std::size_t chunk = std::min(done - done % left, size - done);
      std::memcpy(out + done, out, chunk);
      done += chunk;
    }
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

// The quick modes also keep the resampled output short: a low rate stretches a few frames into
// up to maxSamplesPerArray samples, each one paid for in the instrumented loops, and random rate
// bytes land there often. Halving the frames until the output is short (or no frame is left)
// keeps every rate in play; outputs too long to build stay as they are, since refusing them costs
// nothing, and long outputs of any length come from the other modes.
SAC_UNCOVERED std::int64_t quickFrames(std::int64_t frames, double sampleRate) {
  const double ratio = sampleRate / static_cast<double>(outputSampleRate);
  const auto output = [&] { return static_cast<double>(frames) / ratio; };
  while (frames > 0 && output() > quickMaxOutput &&
         output() < static_cast<double>(maxSamplesPerArray) + 1.0)
    frames /= 2;
  return frames;
}

// Most inputs take the quick mode. The other two are byte values that rarely turn up by chance,
// unlike zero (what a short input reads) and small numbers (common in the fields before, and
// shifted onto the mode whenever a mutation inserts or erases a byte).
constexpr std::uint8_t largeFramesMode = 'L';
constexpr std::uint8_t rawFramesMode = 'R';

SAC_UNCOVERED std::int64_t decodeFrames(std::uint8_t mode, std::int64_t count, double sampleRate) {
  if (mode == largeFramesMode) {
    // Spread over every scale up to 2^20 rather than crowded near the top, where a run costs a
    // thousand quick ones: the count's top byte says how far it is shifted down.
    const auto shift = static_cast<int>((static_cast<std::uint64_t>(count) >> 56) % 21);
    return (count % (maxFrames + 1)) >> shift;
  }
  // Counts the conversion refuses stay as they are; the ones it accepts take the quick path, as
  // converting tens of millions of frames takes seconds a run (the cap's own boundary is the
  // unit tests' to check).
  if (mode == rawFramesMode && !(count > 0 && count <= maxSamplesPerArray)) return count;
  return quickFrames(count % (quickMaxFrames + 1), sampleRate);
}

[[noreturn]] void fail(const char* what) {
  // stderr: stdout is buffered when it goes to a file, and abort would drop the reason.
  std::fprintf(stderr, "conversion fuzzer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  StreamFormat format;
  format.sampleRate = in.read<double>();
  format.formatId = in.read<std::uint32_t>();
  format.formatFlags = in.read<std::uint32_t>();
  format.channelsPerFrame = in.read<std::uint32_t>();
  format.bitsPerChannel = in.read<std::uint32_t>();
  const auto frameMode = in.read<std::uint8_t>();
  const std::int64_t frames = decodeFrames(frameMode, in.read<std::int64_t>(), format.sampleRate);

  const bool interleaved = (format.formatFlags & sac::audio::formatFlagIsNonInterleaved) == 0;
  const std::int64_t channels = format.channelsPerFrame == 0 ? 1 : format.channelsPerFrame;
  // The size a buffer of this layout needs for all frames, where that is small enough to hold;
  // channel counts above 16 only meet buffers that are too short.
  const std::int64_t framesHeld = frames > 0 && frames <= maxFrames ? frames : 0;
  const std::int64_t channelsHeld = interleaved ? std::min<std::int64_t>(channels, 16) : 1;
  const std::int64_t nominal = framesHeld * channelsHeld * std::int64_t{sizeof(float)};

  // What all buffers with data hold together: room for two channels of every frame and for many
  // channels of a few thousand frames. A buffer past it is cut short, which the conversion must
  // handle anyway; without it, 16 buffers of 16 channels at 2^20 frames would fill a gigabyte
  // each run, and the fuzzer would spend its time in page faults rather than in the conversion.
  std::int64_t dataBudget =
      std::max<std::int64_t>(dataBudgetFloor, 2 * framesHeld * std::int64_t{sizeof(float)});

  const int bufferCount = in.read<std::uint8_t>() % 17;
  std::vector<std::unique_ptr<std::uint8_t[]>> storage;
  std::vector<BufferView> buffers;
  for (int b = 0; b < bufferCount; ++b) {
    const auto flags = in.read<std::uint8_t>();
    const auto raw = in.read<std::uint32_t>();
    const bool withoutData = flags & 1;
    std::int64_t byteSize = raw;
    switch ((flags >> 1) & 3) {
      case 0:
        byteSize = nominal;
        break;
      case 1:
        byteSize = std::max<std::int64_t>(0, nominal - raw % 65536);
        break;
      case 2:
        byteSize = nominal + raw % 65536;
        break;
      default:
        break;
    }
    if (withoutData) {
      buffers.push_back({static_cast<std::uint32_t>(byteSize), nullptr});
      continue;
    }
    // A raw size with data stays small, so most runs stay quick; sizes near what the frames
    // need come from the other modes, and any size at all from buffers without data.
    byteSize = ((flags >> 1) & 3) == 3 ? byteSize % 65537 : byteSize;
    byteSize = std::min(byteSize, dataBudget);
    dataBudget -= byteSize;
    const auto bytes = static_cast<std::size_t>(byteSize);
    // Exactly the stated size: one byte more and an over-read would go unnoticed.
    storage.emplace_back(new std::uint8_t[bytes]);
    buffers.push_back({static_cast<std::uint32_t>(bytes), storage.back().get()});
  }
  for (std::size_t b = 0, s = 0; b < buffers.size(); ++b) {
    if (buffers[b].data != nullptr) in.fill(storage[s++].get(), buffers[b].byteSize);
  }

  bytesAllocated = 0;
  counting = true;
  const auto chunk = sac::audio::convertToMonoPcm16(format, frames, buffers, outputSampleRate);
  counting = false;

  // Whether a result must come: only the refusals of the conversion give none. The format rule
  // is spelt out here rather than taken from the library, which would make it agree with itself.
  const bool float32LinearPcm = format.formatId == sac::audio::formatIdLinearPcm &&
                                (format.formatFlags & sac::audio::formatFlagIsFloat) != 0 &&
                                format.bitsPerChannel == 32;
  const bool convertible = float32LinearPcm && frames > 0 && frames <= maxSamplesPerArray &&
                           (!interleaved || (!buffers.empty() && buffers[0].data != nullptr &&
                                             std::int64_t{buffers[0].byteSize} >=
                                                 frames * channels * std::int64_t{sizeof(float)}));
  if (chunk.has_value() != convertible) fail("result does not match the refusal rules");

  const std::size_t chunkBytes = chunk ? chunk->size() : 0;
  const std::size_t samples = chunkBytes / 2;
  if (chunkBytes % 2 != 0) fail("odd chunk size");
  if (chunk) {
    const double outputRate = static_cast<double>(outputSampleRate);
    if (format.sampleRate == outputRate) {
      if (samples != static_cast<std::size_t>(frames)) fail("chunk length differs from frames");
    } else {
      // Never more samples than the frames span at the output rate.
      const double length = static_cast<double>(frames) / (format.sampleRate / outputRate);
      if (samples > 0 && !(static_cast<double>(samples) <= length)) fail("chunk too long");
      if (static_cast<std::int64_t>(samples) > maxSamplesPerArray) fail("chunk beyond the cap");
    }
  }
  // At most a down-mix array of the frames, a resampled array and the chunk.
  const std::size_t allowed = (convertible ? static_cast<std::size_t>(frames) * sizeof(float) : 0) +
                              samples * sizeof(float) + chunkBytes;
  if (bytesAllocated > allowed) fail("allocated more than the frames and the result imply");
  return 0;
}
