// The process-loopback part of the Windows audio API: how to ask ActivateAudioInterfaceAsync for
// a capture client that hears every process except one process tree (Windows 10 build 20348 and
// later). Windows SDKs from that build on declare it in <audioclientactivationparams.h>; older
// SDKs and mingw-w64's headers do not, so it is declared here as Microsoft documents it: same
// names, same values, same layout.
#pragma once

#include <windows.h>

#include <cstddef>

#if __has_include(<audioclientactivationparams.h>)
#include <audioclientactivationparams.h>
#else

typedef enum AUDIOCLIENT_ACTIVATION_TYPE {
  AUDIOCLIENT_ACTIVATION_TYPE_DEFAULT = 0,
  AUDIOCLIENT_ACTIVATION_TYPE_PROCESS_LOOPBACK = 1,
} AUDIOCLIENT_ACTIVATION_TYPE;

typedef enum PROCESS_LOOPBACK_MODE {
  PROCESS_LOOPBACK_MODE_INCLUDE_TARGET_PROCESS_TREE = 0,
  PROCESS_LOOPBACK_MODE_EXCLUDE_TARGET_PROCESS_TREE = 1,
} PROCESS_LOOPBACK_MODE;

typedef struct AUDIOCLIENT_PROCESS_LOOPBACK_PARAMS {
  DWORD TargetProcessId;
  PROCESS_LOOPBACK_MODE ProcessLoopbackMode;
} AUDIOCLIENT_PROCESS_LOOPBACK_PARAMS;

typedef struct AUDIOCLIENT_ACTIVATION_PARAMS {
  AUDIOCLIENT_ACTIVATION_TYPE ActivationType;
  union {
    AUDIOCLIENT_PROCESS_LOOPBACK_PARAMS ProcessLoopbackParams;
  };
} AUDIOCLIENT_ACTIVATION_PARAMS;

#endif

// The activation parameters travel as a blob of bytes; the system reads them at these offsets.
static_assert(sizeof(AUDIOCLIENT_ACTIVATION_PARAMS) == 12);
static_assert(offsetof(AUDIOCLIENT_ACTIVATION_PARAMS, ProcessLoopbackParams) == 4);
static_assert(offsetof(AUDIOCLIENT_PROCESS_LOOPBACK_PARAMS, ProcessLoopbackMode) == 4);

namespace sac::windows {

// The virtual device to activate for process loopback (VIRTUAL_AUDIO_DEVICE_PROCESS_LOOPBACK in
// the SDK's <mmdeviceapi.h>; under its own name here so it never collides with that macro).
inline constexpr const wchar_t* processLoopbackDevice = L"VAD\\Process_Loopback";

}  // namespace sac::windows
