/*
 * Turns the system's asynchronous activation of a process-loopback audio client into one blocking
 * call with a time limit. activateProcessLoopback hands a reference-counted handler to the
 * activation function it was given, then waits on the handler's event. ActivateCompleted stores
 * the result and the client before it signals that event, and only after the signal does the
 * waiting side read them. Every failure returns a result code together with the step that failed.
 */
#include "windows/activation.hpp"

#include <mmdeviceapi.h>
#include <objidl.h>

#include <atomic>

#include "windows/process_loopback_api.hpp"

namespace sac::windows {
namespace {

// Told by the system when the activation has finished. The system calls it from a worker thread
// of its own, so it must be agile: it says so (IAgileObject) and, for callers that marshal
// rather than ask, hands out the free-threaded marshaler, which passes the object itself to any
// apartment. Reference-counted, because the system may still hold it after we stopped waiting.
class ActivationHandler final : public IActivateAudioInterfaceCompletionHandler,
                                public IAgileObject {
 public:
  // The new handler starts with one reference, which belongs to the caller. Returns null when the
  // event could not be created.
  static ActivationHandler* create() {
    auto* handler = new ActivationHandler();
    if (handler->done_ == nullptr) {
      handler->Release();
      return nullptr;
    }
    // Aggregated: the marshaler's own IUnknown stays ours, its IMarshal counts on us.
    ::CoCreateFreeThreadedMarshaler(handler->identity(), handler->marshaler_.put());
    return handler;
  }

  HANDLE done() const { return done_; }

  // Valid once `done()` is signalled.
  HRESULT result() const { return result_; }
  ComRef<IAudioClient> takeClient() { return std::move(client_); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(id, __uuidof(IUnknown)) ||
        IsEqualIID(id, __uuidof(IActivateAudioInterfaceCompletionHandler))) {
      *object = static_cast<IActivateAudioInterfaceCompletionHandler*>(this);
    } else if (IsEqualIID(id, __uuidof(IAgileObject))) {
      *object = static_cast<IAgileObject*>(this);
    } else if (IsEqualIID(id, __uuidof(IMarshal)) && marshaler_) {
      // No AddRef here: the marshaler's QueryInterface counts the reference itself. Without a
      // marshaler, IMarshal is answered with E_NOINTERFACE.
      return marshaler_->QueryInterface(id, object);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }

  ULONG STDMETHODCALLTYPE Release() override {
    // Kept in a local, because no member may be read once the object is deleted.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE
  ActivateCompleted(IActivateAudioInterfaceAsyncOperation* operation) override {
    HRESULT activated = E_UNEXPECTED;
    ComRef<IUnknown> activatedInterface;
    HRESULT asked = operation->GetActivateResult(&activated, activatedInterface.put());
    if (SUCCEEDED(asked) && SUCCEEDED(activated)) {
      if (activatedInterface) {
        asked = activatedInterface->QueryInterface(__uuidof(IAudioClient),
                                                   reinterpret_cast<void**>(client_.put()));
      } else {
        asked = E_NOINTERFACE;
      }
    }
    // A failed query comes before the activation's own code: activated S_OK without an interface
    // gives E_NOINTERFACE, while asked S_OK with activated E_ACCESSDENIED gives E_ACCESSDENIED.
    result_ = FAILED(asked) ? asked : activated;
    ::SetEvent(done_);
    // A failed activation is S_OK here too; the waiting side learns of it from result_.
    return S_OK;
  }

 private:
  // Manual-reset and unsignalled at first: a completion that arrives before the wait begins still
  // ends it.
  ActivationHandler() : done_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~ActivationHandler() {
    if (done_ != nullptr) ::CloseHandle(done_);
  }

  // Both bases bring an IUnknown, so the cast must pick one. QueryInterface answers IUnknown
  // through the same base, since COM identity needs one constant pointer.
  IUnknown* identity() { return static_cast<IActivateAudioInterfaceCompletionHandler*>(this); }

  std::atomic<ULONG> references_{1};
  const HANDLE done_;
  ComRef<IUnknown> marshaler_;
  // Written by the system's thread before `done_` is signalled, read after it.
  HRESULT result_ = E_UNEXPECTED;
  ComRef<IAudioClient> client_;
};

}  // namespace

ActivateAudioInterface systemActivation() {
  return ::ActivateAudioInterfaceAsync;
}

// `bound` must be non-negative and below INFINITE: as a DWORD, -1 ms would wait without end.
Activation activateProcessLoopback(const ActivateAudioInterface& activate, DWORD excludedProcess,
                                   std::chrono::milliseconds bound) {
  Activation activation;
  ComRef<ActivationHandler> handler(ActivationHandler::create());
  if (!handler) {
    activation.result = HRESULT_FROM_WIN32(::GetLastError());
    activation.failedStep = "Could not create the event that awaits the audio client";
    return activation;
  }

  AUDIOCLIENT_ACTIVATION_PARAMS parameters{};
  parameters.ActivationType = AUDIOCLIENT_ACTIVATION_TYPE_PROCESS_LOOPBACK;
  parameters.ProcessLoopbackParams.TargetProcessId = excludedProcess;
  parameters.ProcessLoopbackParams.ProcessLoopbackMode =
      PROCESS_LOOPBACK_MODE_EXCLUDE_TARGET_PROCESS_TREE;
  PROPVARIANT blob{};
  blob.vt = VT_BLOB;
  blob.blob.cbSize = sizeof parameters;
  // The blob only points at the local `parameters`, so it must not go through PropVariantClear,
  // which would free that memory.
  blob.blob.pBlobData = reinterpret_cast<BYTE*>(&parameters);

  ComRef<IActivateAudioInterfaceAsyncOperation> operation;
  activation.result = activate(processLoopbackDevice, __uuidof(IAudioClient), &blob, handler.get(),
                               operation.put());
  // Success here means only that the request was accepted; the outcome comes through the handler.
  if (FAILED(activation.result)) {
    activation.failedStep = "Could not ask for a process-loopback audio client";
    return activation;
  }

  const DWORD waited = ::WaitForSingleObject(handler->done(), static_cast<DWORD>(bound.count()));
  // A completion after this point still finds its event open, because the handle closes only with
  // the handler's last reference.
  if (waited == WAIT_TIMEOUT) {
    activation.result = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    activation.failedStep = "The process-loopback audio client was not activated within " +
                            std::to_string(bound.count() / 1000) + " seconds";
    return activation;
  }
  // An event cannot be abandoned, so what remains is WAIT_FAILED, which sets the last error.
  if (waited != WAIT_OBJECT_0) {
    activation.result = HRESULT_FROM_WIN32(::GetLastError());
    activation.failedStep = "Could not await the process-loopback audio client";
    return activation;
  }
  activation.result = handler->result();
  if (FAILED(activation.result)) {
    activation.failedStep = "Could not activate a process-loopback audio client";
    return activation;
  }
  activation.client = handler->takeClient();
  return activation;
}

}  // namespace sac::windows
