// A serial dispatch queue on which ScreenCaptureKit delivers sample buffers.
#pragma once

#import <dispatch/dispatch.h>

#include <string>

#include "macos/screen_capture_platform.hpp"

namespace sac::macos::apple {

class DispatchSerialQueue final : public DispatchQueue {
 public:
  // Serial, quality of service unspecified, autorelease frequency inherited, no target queue:
  // the queue runs at whatever the work submitted to it asks for, as the framework decides.
  explicit DispatchSerialQueue(std::string label);

  const std::string& label() const override { return label_; }
  dispatch_queue_t queue() const { return queue_; }

 private:
  const std::string label_;
  // Released by ARC with the last holder; the stream it is registered with holds its own.
  dispatch_queue_t queue_;
};

}  // namespace sac::macos::apple
