// What the capture core needs from the system it runs on, in the program's own words.
//
// One backend per system implements CaptureBackend (PipeWire on Linux, ScreenCaptureKit on macOS,
// WASAPI process loopback on Windows, and the scripted platform that tests the macOS logic). The
// core implements CaptureListener and hands it to the backend; the backend never reaches past
// these two types into the core or the process.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio/stream_format.hpp"

namespace sac {

// A process identifier as the system gives it (pid_t on POSIX, a DWORD on Windows).
using ProcessId = std::int64_t;

// One block of captured audio as the system delivered it: its format, its frame count and plain
// views of its sample bytes. The views are valid only during the call that carries the block.
struct AudioBlock {
  audio::StreamFormat format;
  std::int64_t frames = 0;
  audio::BufferListView buffers;
};

// What to capture: every application's audio except the tree of `excludedProcessTree` (the
// parent, when it has one) and except our own.
struct CaptureRequest {
  std::optional<ProcessId> excludedProcessTree;
  // The rate the core would like blocks at. A backend asks its system for it where it can; blocks
  // say what they carry and the core converts whatever arrives.
  std::int64_t sampleRate = 0;
};

// How a start attempt ended.
struct StartResult {
  enum class Outcome {
    started,   // the capture runs; blocks may already be arriving
    noOutput,  // the system has no audio output to capture
    failed,    // anything else; `description` holds the system's own words, unaltered
  };
  Outcome outcome = Outcome::failed;
  std::string description;
};

// Receives a running capture's audio and its end. Implemented by the core.
class CaptureListener {
 public:
  virtual ~CaptureListener() = default;

  // Thread: the backend's one audio delivery thread (or serial queue), never a real-time thread.
  // One call at a time, in delivery order. May block for as long as the reader of the audio does.
  virtual void audioBlock(const AudioBlock& block) = 0;

  // Thread: any of the backend's choosing; at most once, and only after start() reported
  // `started`. The capture stopped on its own (device lost, service gone); `description` is the
  // system's own words, unaltered.
  virtual void captureStopped(std::string_view description) = 0;
};

class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;

  // Thread: the set-up thread. Whether this process may capture. Never asks the user: a system
  // that can prompt must only check.
  virtual bool mayCapture() = 0;

  // Thread: the set-up thread; called at most once. Starts capturing what `request` asks for and
  // returns once the capture runs or cannot. The backend keeps `listener` (and whatever it needs
  // to keep capturing) until the process ends; a capture is never stopped from inside.
  virtual StartResult start(const CaptureRequest& request,
                            std::shared_ptr<CaptureListener> listener) = 0;
};

// The backend of the system this build is for. Defined by the one backend linked into the product.
std::unique_ptr<CaptureBackend> makeSystemBackend();

}  // namespace sac
