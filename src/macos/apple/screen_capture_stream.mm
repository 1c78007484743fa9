#import "macos/apple/screen_capture_stream.h"

#include <utility>

#include "macos/apple/dispatch_serial_queue.h"
#include "macos/apple/error_text.h"

namespace sac::macos::apple {

std::shared_ptr<ScreenCaptureStream> ScreenCaptureStream::create(
    SCContentFilter* filter, SCStreamConfiguration* configuration,
    std::shared_ptr<StreamDelegate> delegate) {
  auto stream = std::make_shared<ScreenCaptureStream>(Private{});
  stream->delegateCallbacks_ = [[SACStreamCallbacks alloc] initWithStream:stream
                                                                   output:nullptr
                                                                 delegate:std::move(delegate)];
  stream->stream_ = [[SCStream alloc] initWithFilter:filter
                                       configuration:configuration
                                            delegate:stream->delegateCallbacks_];
  return stream;
}

bool ScreenCaptureStream::addStreamOutput(std::shared_ptr<StreamOutput> output,
                                          StreamOutputType type,
                                          std::shared_ptr<DispatchQueue> sampleHandlerQueue,
                                          std::optional<Error>* error) {
  @autoreleasepool {
    return add(std::move(output), type, sampleHandlerQueue, error);
  }
}

bool ScreenCaptureStream::add(std::shared_ptr<StreamOutput> output, StreamOutputType type,
                              const std::shared_ptr<DispatchQueue>& sampleHandlerQueue,
                              std::optional<Error>* error) {
  const auto* queue = dynamic_cast<const DispatchSerialQueue*>(sampleHandlerQueue.get());
  if (sampleHandlerQueue != nullptr && queue == nullptr) {
    if (error != nullptr) *error = Error{"The sample handler queue is not a dispatch queue."};
    return false;
  }
  SACStreamCallbacks* callbacks = [[SACStreamCallbacks alloc] initWithStream:weak_from_this()
                                                                      output:std::move(output)
                                                                    delegate:nullptr];
  NSError* failure = nil;
  const BOOL added = [stream_ addStreamOutput:callbacks
                                         type:static_cast<SCStreamOutputType>(type)
                           sampleHandlerQueue:queue != nullptr ? queue->queue() : nil
                                        error:&failure];
  if (!added) {
    if (error != nullptr && failure != nil) *error = errorFrom(failure);
    return false;
  }
  outputs_.push_back({callbacks, sampleHandlerQueue});
  return true;
}

void ScreenCaptureStream::startCapture(
    std::function<void(std::optional<Error>)> completionHandler) {
  @autoreleasepool {
    [stream_ startCaptureWithCompletionHandler:^(NSError* failure) {
      if (failure != nil) {
        completionHandler(errorFrom(failure));
      } else {
        completionHandler(std::nullopt);
      }
    }];
  }
}

bool UnavailableStream::addStreamOutput(std::shared_ptr<StreamOutput>, StreamOutputType,
                                        std::shared_ptr<DispatchQueue>,
                                        std::optional<Error>* error) {
  if (error != nullptr) *error = Error{description_};
  return false;
}

void UnavailableStream::startCapture(std::function<void(std::optional<Error>)> completionHandler) {
  completionHandler(Error{description_});
}

}  // namespace sac::macos::apple
