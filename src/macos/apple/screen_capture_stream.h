// The capture stream: an SCStream and the callback objects it calls.
#pragma once

#import <ScreenCaptureKit/ScreenCaptureKit.h>

#include <memory>
#include <string>
#include <vector>

#import "macos/apple/stream_callbacks.h"
#include "macos/screen_capture_platform.hpp"

namespace sac::macos::apple {

class ScreenCaptureStream final : public Stream,
                                  public std::enable_shared_from_this<ScreenCaptureStream> {
 public:
  // A stream of `filter`'s content configured by `configuration`; `delegate` hears of its stop.
  static std::shared_ptr<ScreenCaptureStream> create(SCContentFilter* filter,
                                                     SCStreamConfiguration* configuration,
                                                     std::shared_ptr<StreamDelegate> delegate);

  // `sampleHandlerQueue` must come from this platform's createSerialQueue.
  bool addStreamOutput(std::shared_ptr<StreamOutput> output, StreamOutputType type,
                       std::shared_ptr<DispatchQueue> sampleHandlerQueue,
                       std::optional<Error>* error) override;
  void startCapture(std::function<void(std::optional<Error>)> completionHandler) override;

 private:
  struct Private {};

  bool add(std::shared_ptr<StreamOutput> output, StreamOutputType type,
           const std::shared_ptr<DispatchQueue>& sampleHandlerQueue, std::optional<Error>* error);

 public:
  explicit ScreenCaptureStream(Private) {}

 private:
  // An output as registered: what the stream calls, and the queue it calls it on. The queue is
  // kept with it because dispatch is not documented to copy a queue's label, which the C++ queue
  // owns.
  struct Registration {
    SACStreamCallbacks* callbacks;
    std::shared_ptr<DispatchQueue> queue;
  };

  SCStream* stream_ = nil;
  // Whether SCStream keeps its delegate and outputs alive is not documented; these references do,
  // for as long as this stream lives.
  SACStreamCallbacks* delegateCallbacks_ = nil;
  std::vector<Registration> outputs_;
};

// A stream that cannot be made: every operation fails with `description`, so the set-up reports
// it as it reports any failed step.
class UnavailableStream final : public Stream {
 public:
  explicit UnavailableStream(std::string description) : description_(std::move(description)) {}

  bool addStreamOutput(std::shared_ptr<StreamOutput> output, StreamOutputType type,
                       std::shared_ptr<DispatchQueue> sampleHandlerQueue,
                       std::optional<Error>* error) override;
  void startCapture(std::function<void(std::optional<Error>)> completionHandler) override;

 private:
  const std::string description_;
};

}  // namespace sac::macos::apple
