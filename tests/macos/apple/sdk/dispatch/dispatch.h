// Declared from Apple's documentation; see ../README.md. Only what the macOS backend uses.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// dispatch/dispatchmain(): parks the main thread to run what is submitted to the main queue;
// never returns.
__attribute__((noreturn)) void dispatch_main(void);

#ifdef __cplusplus
}
#endif

#if defined(__OBJC__)
#include <Foundation/Foundation.h>

#pragma clang assume_nonnull begin

// dispatch_queue_t and dispatch_queue_attr_t, as dispatch/dispatch_queue_create and
// dispatch/dispatch_queue_attr_make_with_qos_class take them. In Objective-C they are objects
// that ARC retains and releases (no dispatch_release).
@protocol OS_dispatch_object <NSObject>
@end
@protocol OS_dispatch_queue <OS_dispatch_object>
@end
@protocol OS_dispatch_queue_attr <OS_dispatch_object>
@end
typedef NSObject<OS_dispatch_queue>* dispatch_queue_t;
typedef NSObject<OS_dispatch_queue_attr>* dispatch_queue_attr_t;

// DISPATCH_QUEUE_SERIAL: dispatch/dispatch_queue_create says it may be given as NULL.
#define DISPATCH_QUEUE_SERIAL NULL

// dispatch/dispatch_autorelease_frequency_t, .../dispatch_autorelease_frequency_inherit
typedef enum dispatch_autorelease_frequency_t : unsigned long {
  DISPATCH_AUTORELEASE_FREQUENCY_INHERIT = 0,
  DISPATCH_AUTORELEASE_FREQUENCY_WORK_ITEM = 1,
  DISPATCH_AUTORELEASE_FREQUENCY_NEVER = 2,
} dispatch_autorelease_frequency_t;

// dispatch/dispatch_qos_class_t (a qos_class_t); unspecified: dispatch/dispatchqos/unspecified
typedef enum qos_class_t : unsigned int {
  QOS_CLASS_UNSPECIFIED = 0x00,
} qos_class_t;
typedef qos_class_t dispatch_qos_class_t;

#ifdef __cplusplus
extern "C" {
#endif

// dispatch/dispatch_queue_attr_make_with_autorelease_frequency
dispatch_queue_attr_t dispatch_queue_attr_make_with_autorelease_frequency(
    dispatch_queue_attr_t _Nullable attr, dispatch_autorelease_frequency_t frequency);

// dispatch/dispatch_queue_attr_make_with_qos_class
dispatch_queue_attr_t dispatch_queue_attr_make_with_qos_class(dispatch_queue_attr_t _Nullable attr,
                                                              dispatch_qos_class_t qos_class,
                                                              int relative_priority);

// dispatch/dispatch_queue_create: a new queue, owned by the caller.
__attribute__((ns_returns_retained)) dispatch_queue_t dispatch_queue_create(
    const char* _Nullable label, dispatch_queue_attr_t _Nullable attr);

#ifdef __cplusplus
}
#endif

#pragma clang assume_nonnull end
#endif
