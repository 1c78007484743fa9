#include "macos/apple/dispatch_serial_queue.h"

#include <utility>

namespace sac::macos::apple {
namespace {

dispatch_queue_attr_t serialQueueAttributes() {
  const dispatch_queue_attr_t inheritingAutorelease =
      dispatch_queue_attr_make_with_autorelease_frequency(DISPATCH_QUEUE_SERIAL,
                                                          DISPATCH_AUTORELEASE_FREQUENCY_INHERIT);
  return dispatch_queue_attr_make_with_qos_class(inheritingAutorelease, QOS_CLASS_UNSPECIFIED,
                                                 /*relative_priority=*/0);
}

}  // namespace

DispatchSerialQueue::DispatchSerialQueue(std::string label)
    : label_(std::move(label)),
      queue_(dispatch_queue_create(label_.c_str(), serialQueueAttributes())) {}

}  // namespace sac::macos::apple
