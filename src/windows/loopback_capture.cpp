#include "windows/loopback_capture.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "audio/downmix.hpp"
#include "windows/qpc_time.hpp"
#include "windows/system_text.hpp"

namespace sac::windows {
namespace {

// The engine signals the event once per packet. The wait is bounded all the same, so that a
// device lost while nothing plays (no packets, so no signal) is noticed within this time; OBS's
// win-wasapi bounds its waits on loopback streams too (10 ms, plugins/win-wasapi/win-wasapi.cpp,
// CaptureThread). A look at an empty capture service costs next to nothing.
constexpr DWORD kWakeBoundMs = 100;

}  // namespace

LoopbackCapture::LoopbackCapture(ComRef<IAudioClient> client, ComRef<IAudioCaptureClient> reader,
                                 HANDLE wakeUp, const WAVEFORMATEX& format,
                                 std::shared_ptr<CaptureListener> listener)
    : client_(std::move(client)),
      reader_(std::move(reader)),
      wakeUp_(wakeUp),
      rate_(format.nSamplesPerSec),
      channels_(format.nChannels),
      listener_(std::move(listener)),
      // Packets carry about 10 ms; a second is room for any the engine sends.
      mono_(format.nSamplesPerSec),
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
  while (!stopping_.load()) {
    if (::WaitForSingleObject(wakeUp_, kWakeBoundMs) == WAIT_FAILED) {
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
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
}

HRESULT LoopbackCapture::readPackets() {
  for (;;) {
    UINT32 waiting = 0;
    HRESULT result = reader_->GetNextPacketSize(&waiting);
    if (FAILED(result) || waiting == 0) return result;
    BYTE* data = nullptr;
    UINT32 frames = 0;
    DWORD flags = 0;
    // The process-loopback device gives no device position (it is always 0); the packet's
    // performance-counter time is valid and is what places it.
    UINT64 devicePosition = 0;
    UINT64 qpcPosition = 0;
    result = reader_->GetBuffer(&data, &frames, &flags, &devicePosition, &qpcPosition);
    if (FAILED(result)) return result;
    if (result == AUDCLNT_S_BUFFER_EMPTY) return S_OK;
    if (mono_.size() < frames) mono_.resize(frames);
    const std::span<float> mix(mono_.data(), frames);
    // A packet marked silent holds no meaningful bytes (IAudioCaptureClient::GetBuffer: "the
    // client should treat the data in the packet as silence"): it is handed on as zeros.
    if ((flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0) {
      std::fill(mix.begin(), mix.end(), 0.0f);
    } else {
      audio::downmixInterleaved(mix, reinterpret_cast<const float*>(data), channels_);
    }
    // Given back before the listener sees it: the mix is a copy of our own.
    result = reader_->ReleaseBuffer(frames);
    if (FAILED(result)) return result;
    if (frames == 0) continue;
    CapturedBlock block;
    block.samples = mix;
    block.rate = rate_;
    if ((flags & AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR) == 0) {
      block.captureTimeNs = monotonicNsFromQpcPosition(qpcPosition);
    }
    block.discontinuity = (flags & AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY) != 0;
    listener_->captured(block);
  }
}

}  // namespace sac::windows
