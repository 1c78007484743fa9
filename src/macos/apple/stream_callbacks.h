// The Objective-C object that ScreenCaptureKit calls: it hands each call on to the C++ output or
// delegate it was made for.
#pragma once

#import <Foundation/Foundation.h>
#import <ScreenCaptureKit/ScreenCaptureKit.h>

#include <memory>

#include "macos/screen_capture_platform.hpp"

// One instance serves one role: made with an output it is registered as the stream's audio
// output; made with a delegate it is the stream's delegate. The C++ stream that owns the SCStream
// keeps it alive, so it lives as long as the stream can call it.
@interface SACStreamCallbacks : NSObject <SCStreamOutput, SCStreamDelegate>

// `stream` is the C++ stream the calls are reported for; once it is gone, calls are dropped.
- (instancetype)initWithStream:(std::weak_ptr<sac::macos::Stream>)stream
                        output:(std::shared_ptr<sac::macos::StreamOutput>)output
                      delegate:(std::shared_ptr<sac::macos::StreamDelegate>)delegate;

@end
