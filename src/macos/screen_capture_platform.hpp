// The screen-capture service as the macOS backend sees it: ScreenCaptureKit, CoreMedia's sample
// buffers and one labelled dispatch queue, each operation under its platform name.
//
// The backend's logic (set-up, sample-buffer reading, callbacks) is written once against this
// interface. Two platforms implement it: the real one on ScreenCaptureKit, and the scripted one
// that tests the logic anywhere. Values are plain structs; completions are callables that a
// platform may call on any thread, exactly once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace sac::macos {

// A serial dispatch queue: what a stream's output is called on. Only the platform that made a
// queue knows how to run work on it.
class DispatchQueue {
 public:
  virtual ~DispatchQueue() = default;
  virtual const std::string& label() const = 0;
};

using OSStatus = std::int32_t;
inline constexpr OSStatus noErr = 0;

// A platform error. Only its description ever reaches the parent.
struct Error {
  std::string localizedDescription;
};

// ---- Shareable content -------------------------------------------------------------------------

struct Display {
  std::uint32_t displayID = 0;
};

struct RunningApplication {
  std::int32_t processID = 0;
};

struct Window {
  std::uint32_t windowID = 0;
};

// A process as the system's process table lists it.
struct RunningProcess {
  std::int32_t processID = 0;
  std::int32_t parentProcessID = 0;
};

// One snapshot of what can be captured.
struct ShareableContent {
  std::vector<Display> displays;
  std::vector<RunningApplication> applications;
};

// ---- Stream set-up values ----------------------------------------------------------------------

struct ContentFilter {
  Display display;
  std::vector<RunningApplication> excludedApplications;
  std::vector<Window> exceptingWindows;
};

struct CMTime {
  std::int64_t value = 0;
  std::int32_t timescale = 0;
};

struct StreamConfiguration {
  bool capturesAudio = false;
  bool excludesCurrentProcessAudio = false;
  std::int64_t sampleRate = 48000;
  std::int64_t channelCount = 2;
  std::int64_t width = 0;
  std::int64_t height = 0;
  CMTime minimumFrameInterval;
};

// Any value may arrive from a platform; only `audio` is consumed.
enum class StreamOutputType : std::int32_t { screen = 0, audio = 1 };

// ---- Audio sample buffers ----------------------------------------------------------------------

inline constexpr std::uint32_t kAudioFormatLinearPCM = 0x6C70636D;  // 'lpcm'
inline constexpr std::uint32_t kAudioFormatFlagIsFloat = 1u << 0;
inline constexpr std::uint32_t kAudioFormatFlagIsPacked = 1u << 3;
inline constexpr std::uint32_t kAudioFormatFlagIsNonInterleaved = 1u << 5;
inline constexpr std::uint32_t kSampleBufferFlagAudioBufferListAssure16ByteAlignment = 1;

struct AudioStreamBasicDescription {
  double mSampleRate = 0;
  std::uint32_t mFormatID = 0;
  std::uint32_t mFormatFlags = 0;
  std::uint32_t mBytesPerPacket = 0;
  std::uint32_t mFramesPerPacket = 0;
  std::uint32_t mBytesPerFrame = 0;
  std::uint32_t mChannelsPerFrame = 0;
  std::uint32_t mBitsPerChannel = 0;
};

// A sample buffer's format description; it may lack a stream description.
struct AudioFormatDescription {
  std::optional<AudioStreamBasicDescription> streamBasicDescription;
};

struct AudioBuffer {
  std::uint32_t mNumberChannels = 0;
  std::uint32_t mDataByteSize = 0;
  const void* mData = nullptr;
};

// An audio buffer list lives in a caller-provided area: the count `mNumberBuffers` (uint32)
// followed, at audioBufferListEntriesOffset, by that many AudioBuffer entries.
inline constexpr std::size_t audioBufferListEntriesOffset = alignof(AudioBuffer);

constexpr std::size_t audioBufferListSize(std::uint32_t numberBuffers) {
  return audioBufferListEntriesOffset + std::size_t{numberBuffers} * sizeof(AudioBuffer);
}

// Writes a list into `area` (at least audioBufferListSize(count) bytes, suitably aligned).
inline void writeAudioBufferList(void* area, const std::vector<AudioBuffer>& buffers) {
  auto* bytes = static_cast<std::byte*>(area);
  ::new (bytes) std::uint32_t(static_cast<std::uint32_t>(buffers.size()));
  auto* entries = bytes + audioBufferListEntriesOffset;
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    ::new (entries + i * sizeof(AudioBuffer)) AudioBuffer(buffers[i]);
  }
}

inline std::uint32_t audioBufferListCount(const void* area) {
  return *std::launder(static_cast<const std::uint32_t*>(area));
}

inline const AudioBuffer* audioBufferListEntries(const void* area) {
  return std::launder(reinterpret_cast<const AudioBuffer*>(static_cast<const std::byte*>(area) +
                                                           audioBufferListEntriesOffset));
}

// Holding a block buffer keeps the sample bytes a buffer list points at alive.
using BlockBuffer = std::shared_ptr<const void>;

// One delivery of audio. Used only during the output callback it comes with.
class SampleBuffer {
 public:
  virtual ~SampleBuffer() = default;

  virtual bool isValid() const = 0;
  // The format description, or none.
  virtual std::shared_ptr<const AudioFormatDescription> formatDescription() const = 0;
  // The number of frames; may be zero or negative.
  virtual std::int64_t numSamples() const = 0;
  // Two uses, as on the platform:
  //  - size query: `sizeNeeded` set, `bufferList` null, `bufferListSize` 0, no block buffer;
  //  - list query: no `sizeNeeded`, `bufferList` an area of `bufferListSize` bytes, and
  //    `retainedBlockBuffer` receiving what keeps the sample bytes alive.
  // The size answered is the one the list needs with the same flags. Returns noErr on success.
  virtual OSStatus getAudioBufferListWithRetainedBlockBuffer(
      std::size_t* sizeNeeded, void* bufferList, std::size_t bufferListSize, std::uint32_t flags,
      BlockBuffer* retainedBlockBuffer) const = 0;
};

// ---- Stream and its callbacks ------------------------------------------------------------------

class Stream;

class StreamOutput {
 public:
  virtual ~StreamOutput() = default;
  // Always called on the queue given at registration: one call at a time, in delivery order.
  virtual void streamDidOutputSampleBuffer(Stream& stream, const SampleBuffer& sampleBuffer,
                                           StreamOutputType type) = 0;
};

class StreamDelegate {
 public:
  virtual ~StreamDelegate() = default;
  // The stream stopped because of an error; called on a thread of the platform's choosing.
  virtual void streamDidStopWithError(Stream& stream, const Error& error) = 0;
};

class Stream {
 public:
  virtual ~Stream() = default;
  // True when registered. False when not, with `error` filled in if the platform has one.
  virtual bool addStreamOutput(std::shared_ptr<StreamOutput> output, StreamOutputType type,
                               std::shared_ptr<DispatchQueue> sampleHandlerQueue,
                               std::optional<Error>* error) = 0;
  // The handler gets no error once the capture runs, or the error that prevented it.
  virtual void startCapture(std::function<void(std::optional<Error>)> completionHandler) = 0;
};

class ScreenCapturePlatform {
 public:
  using ShareableContentHandler =
      std::function<void(std::shared_ptr<const ShareableContent>, std::optional<Error>)>;

  virtual ~ScreenCapturePlatform() = default;

  // Whether capture is allowed. Never asks the user.
  virtual bool preflightScreenCaptureAccess() = 0;
  // One snapshot of the shareable content, delivered once to the handler on any thread. With
  // `onScreenWindowsOnly` the snapshot may leave out applications that have no window on screen.
  virtual void getShareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                                   ShareableContentHandler completionHandler) = 0;
  // Every process of the system with its parent, or none when the table cannot be read.
  virtual std::optional<std::vector<RunningProcess>> runningProcesses() = 0;
  // Calls `removed` once, on a thread of the platform's choosing, when the display leaves the
  // system's list of active displays after this call (unplugged, or gone with its session).
  virtual void observeDisplayRemoval(std::uint32_t displayID, std::function<void()> removed) = 0;
  virtual std::shared_ptr<Stream> createStream(const ContentFilter& filter,
                                               const StreamConfiguration& configuration,
                                               std::shared_ptr<StreamDelegate> delegate) = 0;
  // A new serial queue with this label: no attributes, no target queue.
  virtual std::shared_ptr<DispatchQueue> createSerialQueue(std::string label) = 0;
};

}  // namespace sac::macos
