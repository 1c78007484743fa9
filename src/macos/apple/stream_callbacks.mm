#import "macos/apple/stream_callbacks.h"

#include <utility>

#include "macos/apple/core_media_sample_buffer.h"
#include "macos/apple/error_text.h"

@implementation SACStreamCallbacks {
  std::weak_ptr<sac::macos::Stream> _stream;
  std::shared_ptr<sac::macos::StreamOutput> _output;
  std::shared_ptr<sac::macos::StreamDelegate> _delegate;
}

- (instancetype)initWithStream:(std::weak_ptr<sac::macos::Stream>)stream
                        output:(std::shared_ptr<sac::macos::StreamOutput>)output
                      delegate:(std::shared_ptr<sac::macos::StreamDelegate>)delegate {
  self = [super init];
  if (self != nil) {
    _stream = std::move(stream);
    _output = std::move(output);
    _delegate = std::move(delegate);
  }
  return self;
}

// On the queue given at registration: one call at a time, in delivery order.
- (void)stream:(SCStream*)stream
    didOutputSampleBuffer:(CMSampleBufferRef)sampleBuffer
                   ofType:(SCStreamOutputType)type {
  if (_output == nullptr) return;
  const std::shared_ptr<sac::macos::Stream> owner = _stream.lock();
  if (owner == nullptr) return;
  const sac::macos::apple::CoreMediaSampleBuffer buffer(sampleBuffer);
  // Every type is handed on, as delivered; the output itself ignores all but audio.
  _output->streamDidOutputSampleBuffer(*owner, buffer,
                                       static_cast<sac::macos::StreamOutputType>(type));
}

// On a thread of the framework's choosing.
- (void)stream:(SCStream*)stream didStopWithError:(NSError*)error {
  if (_delegate == nullptr) return;
  const std::shared_ptr<sac::macos::Stream> owner = _stream.lock();
  if (owner == nullptr) return;
  _delegate->streamDidStopWithError(*owner, sac::macos::apple::errorFrom(error));
}

@end
