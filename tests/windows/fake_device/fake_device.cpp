#include "fake_device.hpp"

#include <ks.h>
#include <ksmedia.h>
#include <objidl.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <numbers>
#include <utility>

#include "windows/process_loopback_api.hpp"

// In the Windows SDK's winerror.h; not in older mingw-w64 headers.
#ifndef E_ILLEGAL_METHOD_CALL
#define E_ILLEGAL_METHOD_CALL static_cast<HRESULT>(0x8000000EL)
#endif

namespace sac::windows::fake {
namespace {

// The engine's period: a packet every 10 ms (the default device period of shared-mode streams,
// IAudioClient::GetDevicePeriod), in 100 ns units.
constexpr std::int64_t kPeriod100ns = 100'000;

std::int64_t qpcNow100ns() {
  LARGE_INTEGER counter;
  LARGE_INTEGER frequency;
  ::QueryPerformanceCounter(&counter);
  ::QueryPerformanceFrequency(&frequency);
  const std::int64_t seconds = counter.QuadPart / frequency.QuadPart;
  const std::int64_t rest = counter.QuadPart % frequency.QuadPart;
  return seconds * 10'000'000 + rest * 10'000'000 / frequency.QuadPart;
}

// Reference counting and QueryInterface for one interface (and IUnknown).
template <typename Interface>
class Unknown : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(id, __uuidof(IUnknown)) || IsEqualIID(id, __uuidof(Interface))) {
      *object = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Unknown() = default;

 private:
  std::atomic<ULONG> references_{1};
};

struct Packet {
  std::vector<BYTE> bytes;
  UINT32 frames = 0;
  DWORD flags = 0;
  UINT64 qpcPosition = 0;
};

// The format a client asked for, as the device reads it.
struct Format {
  DWORD rate = 0;
  WORD channels = 0;
  bool isFloat = false;
  WORD blockAlign = 0;
};

// Initialize's check of the format. The process-loopback client has no mix format
// (GetMixFormat and IsFormatSupported answer E_NOTIMPL: microsoft/Windows-classic-samples
// issues 275 and 343), and which formats it takes is not documented, so the device takes only
// what a reference is seen to ask for and work with: 16-bit PCM stereo at 44.1 kHz (Microsoft's
// ApplicationLoopback sample) and 32-bit float stereo at 44.1 or 48 kHz (OBS's win-wasapi), in
// either form of the description.
HRESULT readFormat(const WAVEFORMATEX* format, Format& read) {
  if (format == nullptr) return E_POINTER;
  WORD tag = format->wFormatTag;
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    if (format->cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) return E_INVALIDARG;
    const auto* extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
    if (extensible->Samples.wValidBitsPerSample != format->wBitsPerSample) {
      return AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
    if (IsEqualGUID(extensible->SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)) {
      tag = WAVE_FORMAT_IEEE_FLOAT;
    } else if (IsEqualGUID(extensible->SubFormat, KSDATAFORMAT_SUBTYPE_PCM)) {
      tag = WAVE_FORMAT_PCM;
    } else {
      return AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
  }
  // "pFormat points to an invalid format description" (IAudioClient::Initialize, E_INVALIDARG).
  if (format->nBlockAlign != format->nChannels * format->wBitsPerSample / 8 ||
      format->nAvgBytesPerSec != format->nSamplesPerSec * format->nBlockAlign) {
    return E_INVALIDARG;
  }
  const bool pcm16 = tag == WAVE_FORMAT_PCM && format->wBitsPerSample == 16;
  const bool float32 = tag == WAVE_FORMAT_IEEE_FLOAT && format->wBitsPerSample == 32;
  const bool rate = format->nSamplesPerSec == 44100 || (float32 && format->nSamplesPerSec == 48000);
  if (!(pcm16 || float32) || !rate || format->nChannels != 2) return AUDCLNT_E_UNSUPPORTED_FORMAT;
  read = Format{format->nSamplesPerSec, format->nChannels, float32, format->nBlockAlign};
  return S_OK;
}

// What plays, shared by the client, its capture service and the engine thread.
class Engine {
 public:
  explicit Engine(Script script) : script_(std::move(script)) {}
  ~Engine() { stop(); }

  void configure(const Format& format, std::int64_t capacityFrames) {
    std::lock_guard lock(mutex_);
    format_ = format;
    capacity_ = capacityFrames;
  }
  void setEvent(HANDLE event) {
    std::lock_guard lock(mutex_);
    event_ = event;
  }
  bool start() {
    std::lock_guard lock(mutex_);
    if (running_) return false;
    running_ = true;
    start100ns_ = qpcNow100ns();
    thread_ = std::thread([this] { run(); });
    return true;
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      running_ = false;
    }
    if (thread_.joinable()) thread_.join();
  }

  // IAudioCaptureClient.
  HRESULT nextPacketSize(UINT32* frames) {
    if (frames == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    if (invalidated_) return AUDCLNT_E_DEVICE_INVALIDATED;
    *frames = queue_.empty() ? 0 : queue_.front().frames;
    return S_OK;
  }
  HRESULT getBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* devicePosition,
                    UINT64* qpcPosition) {
    if (data == nullptr || frames == nullptr || flags == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    if (invalidated_) return AUDCLNT_E_DEVICE_INVALIDATED;
    // "The client must call ReleaseBuffer before calling GetBuffer again"
    // (IAudioCaptureClient::GetBuffer, AUDCLNT_E_OUT_OF_ORDER).
    if (held_) return AUDCLNT_E_OUT_OF_ORDER;
    if (queue_.empty()) {
      *data = nullptr;
      *frames = 0;
      *flags = 0;
      return AUDCLNT_S_BUFFER_EMPTY;
    }
    held_ = std::move(queue_.front());
    queue_.pop_front();
    *data = held_->bytes.data();
    *frames = held_->frames;
    *flags = held_->flags;
    // The process-loopback device reports no device position: always 0; the packet's QPC time
    // is valid (what OBS's win-wasapi uses for it, plugins/win-wasapi/win-wasapi.cpp).
    if (devicePosition != nullptr) *devicePosition = 0;
    if (qpcPosition != nullptr) *qpcPosition = held_->qpcPosition;
    return S_OK;
  }
  HRESULT releaseBuffer(UINT32 frames) {
    std::lock_guard lock(mutex_);
    if (invalidated_) return AUDCLNT_E_DEVICE_INVALIDATED;
    if (!held_) return AUDCLNT_E_OUT_OF_ORDER;
    // "NumFramesRead ... must be either 0 or the number of frames obtained" (ReleaseBuffer,
    // AUDCLNT_E_INVALID_SIZE); 0 leaves the packet to be read again.
    if (frames != 0 && frames != held_->frames) return AUDCLNT_E_INVALID_SIZE;
    if (frames == 0) queue_.push_front(std::move(*held_));
    held_.reset();
    return S_OK;
  }
  HRESULT padding(UINT32* frames) {
    std::lock_guard lock(mutex_);
    if (invalidated_) return AUDCLNT_E_DEVICE_INVALIDATED;
    UINT32 total = 0;
    for (const Packet& packet : queue_) total += packet.frames;
    *frames = total;
    return S_OK;
  }
  bool invalidated() {
    std::lock_guard lock(mutex_);
    return invalidated_;
  }

 private:
  // Makes each packet once its period has passed, timed by the performance counter (never by
  // how late this thread wakes).
  void run() {
    std::int64_t period = 0;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        const std::int64_t now = qpcNow100ns();
        while (start100ns_ + (period + 1) * kPeriod100ns <= now) makePacket(period++);
      }
      ::Sleep(2);
    }
  }

  Stretch::Kind kindAt(std::int64_t period) const {
    std::int64_t startMs = 0;
    const std::int64_t atMs = period * kPeriod100ns / 10'000;
    for (const Stretch& stretch : script_.stretches) {
      if (stretch.kind == Stretch::Kind::invalidated && atMs >= startMs) {
        return Stretch::Kind::invalidated;
      }
      if (atMs < startMs + stretch.length.count()) return stretch.kind;
      startMs += stretch.length.count();
    }
    return Stretch::Kind::idle;
  }

  void makePacket(std::int64_t period) {
    const Stretch::Kind kind = kindAt(period);
    if (kind == Stretch::Kind::invalidated) {
      // The device reports the loss on the next call; no packet, no event.
      invalidated_ = true;
      return;
    }
    if (invalidated_ || kind == Stretch::Kind::idle) return;
    if (kind == Stretch::Kind::lost) {
      lostSome_ = true;
      return;
    }
    const auto frames = static_cast<UINT32>(format_.rate / 100);
    std::int64_t queued = 0;
    for (const Packet& packet : queue_) queued += packet.frames;
    if (queued + frames > capacity_) {
      // A reader that does not keep up loses packets; the next one it gets says so
      // (AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY: "the data in the packet is not correlated with
      // the previous packet's device position; this is possibly due to a stream state
      // transition or timing glitch").
      lostSome_ = true;
      return;
    }
    Packet packet;
    packet.frames = frames;
    packet.qpcPosition = static_cast<UINT64>(start100ns_ + period * kPeriod100ns);
    packet.bytes.resize(std::size_t{frames} * format_.blockAlign);
    if (kind == Stretch::Kind::silent) {
      // The bytes of a silent packet mean nothing ("the client should treat the data in the
      // packet as silence", GetBuffer): here they are loud.
      packet.flags |= AUDCLNT_BUFFERFLAGS_SILENT;
      for (UINT32 i = 0; i < frames * format_.channels; ++i) write(packet, i, 0.75f);
    } else {
      const std::int64_t first = period * frames;
      for (UINT32 f = 0; f < frames; ++f) {
        const double phase = 2.0 * std::numbers::pi * kToneHz * static_cast<double>(first + f) /
                             static_cast<double>(format_.rate);
        const auto value = static_cast<float>(kToneLevel * std::sin(phase));
        write(packet, f * 2, value * 1.5f);
        write(packet, f * 2 + 1, value * 0.5f);
      }
    }
    if (lostSome_) packet.flags |= AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY;
    lostSome_ = false;
    queue_.push_back(std::move(packet));
    if (event_ != nullptr) ::SetEvent(event_);
  }

  void write(Packet& packet, UINT32 sample, float value) const {
    if (format_.isFloat) {
      std::memcpy(packet.bytes.data() + sample * 4, &value, 4);
    } else {
      const auto integer = static_cast<std::int16_t>(std::lround(value * 32767.0f));
      std::memcpy(packet.bytes.data() + sample * 2, &integer, 2);
    }
  }

  const Script script_;
  std::mutex mutex_;
  Format format_;
  std::int64_t capacity_ = 0;
  HANDLE event_ = nullptr;
  bool running_ = false;
  bool invalidated_ = false;
  bool lostSome_ = false;
  std::int64_t start100ns_ = 0;
  std::deque<Packet> queue_;
  std::optional<Packet> held_;
  std::thread thread_;
};

class CaptureClient final : public Unknown<IAudioCaptureClient> {
 public:
  explicit CaptureClient(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}
  HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* frames, DWORD* flags,
                                      UINT64* devicePosition, UINT64* qpcPosition) override {
    return engine_->getBuffer(data, frames, flags, devicePosition, qpcPosition);
  }
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames) override {
    return engine_->releaseBuffer(frames);
  }
  HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* frames) override {
    return engine_->nextPacketSize(frames);
  }

 private:
  const std::shared_ptr<Engine> engine_;
};

class AudioClient final : public Unknown<IAudioClient> {
 public:
  AudioClient(const Script& script, std::shared_ptr<Observed> observed)
      : engine_(std::make_shared<Engine>(script)), observed_(std::move(observed)) {}

  HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE shareMode, DWORD flags,
                                       REFERENCE_TIME bufferDuration, REFERENCE_TIME,
                                       const WAVEFORMATEX* format, LPCGUID) override {
    const HRESULT result = initialize(shareMode, flags, bufferDuration, format);
    std::lock_guard lock(observed_->mutex);
    observed_->initializeResults.push_back(result);
    return result;
  }
  HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* frames) override {
    if (frames == nullptr) return E_POINTER;
    if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
    *frames = static_cast<UINT32>(capacity_);
    return S_OK;
  }
  // Not known to work on the process-loopback client: a capture must not need it.
  HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* frames) override {
    if (frames == nullptr) return E_POINTER;
    if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
    return engine_->padding(frames);
  }
  // E_NOTIMPL on the process-loopback client (microsoft/Windows-classic-samples issue 343).
  HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*,
                                              WAVEFORMATEX**) override {
    return E_NOTIMPL;
  }
  // E_NOTIMPL on the process-loopback client (microsoft/Windows-classic-samples issues 275, 343).
  HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX**) override { return E_NOTIMPL; }
  // E_NOTIMPL on the process-loopback client, as its other questions about the device are.
  HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME*, REFERENCE_TIME*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Start() override {
    if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
    // "AUDCLNT_E_EVENTHANDLE_NOT_SET: The audio stream was initialized for event-driven buffering,
    // but the client has not yet called SetEventHandle" (IAudioClient::Start).
    if (!eventSet_) return AUDCLNT_E_EVENTHANDLE_NOT_SET;
    if (engine_->invalidated()) return AUDCLNT_E_DEVICE_INVALIDATED;
    return engine_->start() ? S_OK : AUDCLNT_E_NOT_STOPPED;
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    engine_->stop();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE event) override {
    if (event == nullptr || event == INVALID_HANDLE_VALUE) return E_INVALIDARG;
    if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
    engine_->setEvent(event);
    eventSet_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetService(REFIID id, void** service) override {
    if (service == nullptr) return E_POINTER;
    *service = nullptr;
    if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
    if (!IsEqualIID(id, __uuidof(IAudioCaptureClient))) return E_NOINTERFACE;
    *service = static_cast<IAudioCaptureClient*>(new CaptureClient(engine_));
    return S_OK;
  }

 private:
  HRESULT initialize(AUDCLNT_SHAREMODE shareMode, DWORD flags, REFERENCE_TIME bufferDuration,
                     const WAVEFORMATEX* format) {
    if (initialized_) return AUDCLNT_E_ALREADY_INITIALIZED;
    // "the AUDCLNT_STREAMFLAGS_LOOPBACK flag is set but ShareMode is not equal to
    // AUDCLNT_SHAREMODE_SHARED" (IAudioClient::Initialize, E_INVALIDARG).
    if (shareMode != AUDCLNT_SHAREMODE_SHARED) return E_INVALIDARG;
    // The flags Microsoft's ApplicationLoopback sample passes, and only those. What the real
    // device answers to others is not documented: AUTOCONVERTPCM, SRC_DEFAULT_QUALITY (endpoint
    // conversions) and NOPERSIST (the volume settings of an endpoint session) are refused here,
    // so that a capture that asks for them fails loudly rather than capturing silence as it
    // may on Windows (the capture that passed AUTOCONVERTPCM in mackron/miniaudio issue 484).
    constexpr DWORD kRequired = AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
    if (flags != kRequired) return E_INVALIDARG;
    Format read;
    const HRESULT formatResult = readFormat(format, read);
    if (FAILED(formatResult)) return formatResult;
    capacity_ = bufferDuration * read.rate / 10'000'000;
    if (capacity_ < read.rate / 100) capacity_ = read.rate / 100;
    engine_->configure(read, capacity_);
    initialized_ = true;
    return S_OK;
  }

  const std::shared_ptr<Engine> engine_;
  const std::shared_ptr<Observed> observed_;
  // Set up by the set-up thread before the capture thread exists.
  bool initialized_ = false;
  bool eventSet_ = false;
  std::int64_t capacity_ = 0;
};

class Operation final : public Unknown<IActivateAudioInterfaceAsyncOperation> {
 public:
  Operation(HRESULT result, IAudioClient* client) : result_(result), client_(client) {}
  ~Operation() override {
    if (client_ != nullptr) client_->Release();
  }
  void complete() { completed_.store(true); }

  HRESULT STDMETHODCALLTYPE GetActivateResult(HRESULT* result, IUnknown** activated) override {
    if (result == nullptr || activated == nullptr) return E_POINTER;
    // "E_ILLEGAL_METHOD_CALL: The method was called before the asynchronous operation was
    // complete" (GetActivateResult).
    if (!completed_.load()) return E_ILLEGAL_METHOD_CALL;
    *result = result_;
    *activated = nullptr;
    if (SUCCEEDED(result_) && client_ != nullptr) {
      client_->AddRef();
      *activated = client_;
    }
    return S_OK;
  }

 private:
  const HRESULT result_;
  IAudioClient* const client_;
  std::atomic<bool> completed_{false};
};

}  // namespace

IAudioClient* makeAudioClient(const Script& script, std::shared_ptr<Observed> observed) {
  return new AudioClient(script, std::move(observed));
}

Activation::Activation(Script script)
    : script_(std::move(script)), observed_(std::make_shared<Observed>()) {}

HRESULT Activation::operator()(LPCWSTR devicePath, REFIID interfaceId, PROPVARIANT* parameters,
                               IActivateAudioInterfaceCompletionHandler* handler,
                               IActivateAudioInterfaceAsyncOperation** operation) const {
  if (devicePath == nullptr || handler == nullptr || operation == nullptr) return E_POINTER;
  // "The implementation must be agile (aggregating a free-threaded marshaler)"
  // (IActivateAudioInterfaceCompletionHandler); older systems refuse an object that is not with
  // E_ILLEGAL_METHOD_CALL (ActivateAudioInterfaceAsync).
  IUnknown* agile = nullptr;
  if (FAILED(handler->QueryInterface(__uuidof(IAgileObject), reinterpret_cast<void**>(&agile)))) {
    return E_ILLEGAL_METHOD_CALL;
  }
  agile->Release();

  HRESULT result = script_.activation;
  {
    std::lock_guard lock(observed_->mutex);
    observed_->devicePath = devicePath;
    observed_->activatingThread = ::GetCurrentThreadId();
    if (parameters != nullptr && parameters->vt == VT_BLOB &&
        parameters->blob.cbSize == sizeof(AUDIOCLIENT_ACTIVATION_PARAMS)) {
      AUDIOCLIENT_ACTIVATION_PARAMS read;
      std::memcpy(&read, parameters->blob.pBlobData, sizeof read);
      if (read.ActivationType == AUDIOCLIENT_ACTIVATION_TYPE_PROCESS_LOOPBACK) {
        observed_->targetProcess = read.ProcessLoopbackParams.TargetProcessId;
        observed_->loopbackMode = read.ProcessLoopbackParams.ProcessLoopbackMode;
      } else {
        result = E_INVALIDARG;
      }
    } else {
      result = E_INVALIDARG;
    }
  }
  if (std::wstring_view(devicePath) != processLoopbackDevice) {
    result = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  }
  if (!IsEqualIID(interfaceId, __uuidof(IAudioClient))) result = E_NOINTERFACE;

  IAudioClient* client = SUCCEEDED(result) ? makeAudioClient(script_, observed_) : nullptr;
  auto* pending = new Operation(result, client);
  pending->AddRef();
  *operation = pending;
  handler->AddRef();
  // The answer comes on a thread of the system's own, in the multithreaded apartment
  // (ActivateAudioInterfaceAsync: "Windows calls the handler's ActivateCompleted method").
  std::thread([pending, handler, observed = observed_] {
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ::Sleep(5);
    {
      std::lock_guard lock(observed->mutex);
      observed->completingThread = ::GetCurrentThreadId();
    }
    pending->complete();
    handler->ActivateCompleted(pending);
    handler->Release();
    pending->Release();
    if (SUCCEEDED(com)) ::CoUninitialize();
  }).detach();
  return S_OK;
}

std::optional<Script> parseScript(std::string_view text) {
  Script script;
  if (text == "denied") {
    script.activation = E_ACCESSDENIED;
    return script;
  }
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    const std::size_t colon = item.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view name = item.substr(0, colon);
    const std::string length(item.substr(colon + 1));
    Stretch stretch;
    if (name == "idle") {
      stretch.kind = Stretch::Kind::idle;
    } else if (name == "tone") {
      stretch.kind = Stretch::Kind::tone;
    } else if (name == "silent") {
      stretch.kind = Stretch::Kind::silent;
    } else if (name == "lost") {
      stretch.kind = Stretch::Kind::lost;
    } else if (name == "invalidated") {
      stretch.kind = Stretch::Kind::invalidated;
    } else {
      return std::nullopt;
    }
    char* end = nullptr;
    const long milliseconds = std::strtol(length.c_str(), &end, 10);
    if (length.empty() || *end != '\0' || milliseconds < 0) return std::nullopt;
    stretch.length = std::chrono::milliseconds(milliseconds);
    script.stretches.push_back(stretch);
  }
  return script;
}

}  // namespace sac::windows::fake
