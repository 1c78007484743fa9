#include "windows/loopback_capture.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "windows/silence_clock.hpp"
#include "windows/system_text.hpp"
#include "windows/wave_format.hpp"

namespace sac::windows {
namespace {

// How often the thread looks at the clock while the engine is quiet (it is woken at once when a
// packet is ready).
constexpr DWORD kWakeIntervalMs = 20;
// The engine sends a packet every device period (about 10 ms); a gap this long means nothing
// plays, not that a packet is late.
constexpr std::chrono::milliseconds kQuietAfter{100};

}  // namespace

LoopbackCapture::LoopbackCapture(ComRef<IAudioClient> client, ComRef<IAudioCaptureClient> reader,
                                 HANDLE wakeUp, const WAVEFORMATEX& format,
                                 std::shared_ptr<CaptureListener> listener)
    : client_(std::move(client)),
      reader_(std::move(reader)),
      wakeUp_(wakeUp),
      format_(format),
      listener_(std::move(listener)),
      thread_([this] { run(); }) {}

LoopbackCapture::~LoopbackCapture() {
  stopping_.store(true);
  ::SetEvent(wakeUp_);
  thread_.join();
  client_->Stop();
  ::CloseHandle(wakeUp_);
}

void LoopbackCapture::run() {
  // The audio client's interfaces live in the multithreaded apartment; this thread joins it for
  // as long as it runs (it never leaves before the process ends).
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);

  const audio::StreamFormat blockFormat = streamFormatOf(format_).value_or(audio::StreamFormat{});
  const std::size_t frameBytes = format_.nBlockAlign;
  // Room for a second of audio up front, so that steady capture never allocates.
  std::vector<std::uint8_t> block(static_cast<std::size_t>(format_.nSamplesPerSec) * frameBytes);
  SilenceClock clock(format_.nSamplesPerSec, kQuietAfter);
  const auto start = std::chrono::steady_clock::now();
  auto sinceStart = [start] { return std::chrono::steady_clock::now() - start; };

  auto deliver = [&](std::int64_t frames) {
    const audio::BufferView view{static_cast<std::uint32_t>(frames * frameBytes), block.data()};
    listener_->audioBlock(AudioBlock{blockFormat, frames, audio::BufferListView(&view, 1)});
  };

  // Copies each waiting packet out and gives it back to the engine before handing it on: the
  // listener may block on the reader, and a packet held that long would cost the engine data.
  auto readPackets = [&]() -> HRESULT {
    for (;;) {
      UINT32 waiting = 0;
      HRESULT result = reader_->GetNextPacketSize(&waiting);
      if (FAILED(result) || waiting == 0) return result;
      BYTE* data = nullptr;
      UINT32 frames = 0;
      DWORD flags = 0;
      result = reader_->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
      if (FAILED(result) || result == AUDCLNT_S_BUFFER_EMPTY) return result;
      const std::size_t bytes = std::size_t{frames} * frameBytes;
      if (block.size() < bytes) block.resize(bytes);
      // A packet marked silent holds no meaningful bytes: it is written as zeros.
      if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0) {
        std::memset(block.data(), 0, bytes);
      } else {
        std::memcpy(block.data(), data, bytes);
      }
      result = reader_->ReleaseBuffer(frames);
      if (FAILED(result)) return result;
      clock.delivered(frames, sinceStart());
      if (frames > 0) deliver(frames);
    }
  };

  auto writeSilence = [&](std::int64_t frames) {
    const auto mostPerBlock = static_cast<std::int64_t>(block.size() / frameBytes);
    while (frames > 0 && !stopping_.load()) {
      const std::int64_t chunk = std::min(frames, mostPerBlock);
      std::memset(block.data(), 0, static_cast<std::size_t>(chunk) * frameBytes);
      deliver(chunk);
      frames -= chunk;
    }
  };

  while (!stopping_.load()) {
    if (::WaitForSingleObject(wakeUp_, kWakeIntervalMs) == WAIT_FAILED) {
      listener_->captureStopped(describeFailure("Could not wait for captured audio",
                                                HRESULT_FROM_WIN32(::GetLastError())));
      break;
    }
    if (stopping_.load()) break;
    const HRESULT read = readPackets();
    if (FAILED(read)) {
      // The device went away, the audio service stopped, or the stream broke otherwise.
      listener_->captureStopped(describeFailure("The audio capture stopped", read));
      break;
    }
    writeSilence(clock.silenceDue(sinceStart()));
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
}

}  // namespace sac::windows
