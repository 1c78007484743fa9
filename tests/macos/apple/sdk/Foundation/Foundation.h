// Declared from Apple's documentation; see ../README.md. Only what the macOS backend uses.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <stddef.h>

#if !defined(__OBJC__)
#error "Foundation is an Objective-C framework"
#endif

#pragma clang assume_nonnull begin

// The language's basics, which no page read declares: BOOL, YES, NO, nil. BOOL is a real bool on
// Apple silicon and a signed char on Intel Macs; typecheck.sh checks the backend against both.
#if defined(SAC_SDK_BOOL_IS_SIGNED_CHAR)
typedef signed char BOOL;
#define YES ((BOOL)1)
#define NO ((BOOL)0)
#else
typedef bool BOOL;
#define YES true
#define NO false
#endif
#define nil nullptr

// NSInteger and NSUInteger, as the Swift pages show them: Int (screencapturekit/
// scstreamconfiguration/samplerate) and a count.
typedef long NSInteger;
typedef unsigned long NSUInteger;

// The NSObject protocol, which SCStreamOutput and SCStreamDelegate refine
// (screencapturekit/scstreamoutput: "protocol SCStreamOutput : NSObjectProtocol").
@protocol NSObject
@end

// The root class: +alloc, -init.
__attribute__((objc_root_class))
@interface NSObject<NSObject>
+ (instancetype)alloc;
- (instancetype)init;
@end

// foundation/nsstring/utf8string: the text as UTF-8 inside the string object, or none when it
// cannot be converted; copy it before the string may go.
@interface NSString : NSObject
@property(nullable, readonly) const char* UTF8String __attribute__((objc_returns_inner_pointer));
@end

// foundation/nserror, foundation/nserror/localizeddescription (never nil)
@interface NSError : NSObject
@property(readonly, copy) NSString* localizedDescription;
@end

// NSArray's count and objectAtIndex:, NSMutableArray's addObject:. Apple's pages for them are not
// among the pages read; declared as Foundation's reference and its bindings list them.
@interface NSArray<__covariant ObjectType> : NSObject
@property(readonly) NSUInteger count;
- (ObjectType)objectAtIndex:(NSUInteger)index;
@end

@interface NSMutableArray<ObjectType> : NSArray <ObjectType>
- (void)addObject:(ObjectType)anObject;
@end

#pragma clang assume_nonnull end
