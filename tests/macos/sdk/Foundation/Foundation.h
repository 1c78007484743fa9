// Declared from Apple's documentation; see ../README.md. Only what the macOS backend uses.
#pragma once

#include <stddef.h>

#include <CoreFoundation/CoreFoundation.h>

#if !defined(__OBJC__)
#error "Foundation is an Objective-C framework"
#endif

#pragma clang assume_nonnull begin

// objectivec/bool: a real bool on Apple silicon, where the backend runs in CI.
typedef bool BOOL;
#define YES true
#define NO false
// objectivec/nil: the null object pointer.
#define nil nullptr

// foundation/nsinteger, foundation/nsuinteger
typedef long NSInteger;
typedef unsigned long NSUInteger;

// objectivec/nsobjectprotocol
@protocol NSObject
@end

// objectivec/nsobject: the root class (+alloc, -init).
__attribute__((objc_root_class))
@interface NSObject <NSObject>
+ (instancetype)alloc;
- (instancetype)init;
@end

// foundation/nsstring, foundation/nsstring/utf8string: the text as UTF-8, valid while the string
// lives, or none when it cannot be converted.
@interface NSString : NSObject
@property(nullable, readonly) const char *UTF8String __attribute__((objc_returns_inner_pointer));
@end

// foundation/nserror, foundation/nserror/localizeddescription
@interface NSError : NSObject
@property(readonly, copy) NSString *localizedDescription;
@end

// foundation/nsarray: count, object(at:)
@interface NSArray<__covariant ObjectType> : NSObject
@property(readonly) NSUInteger count;
- (ObjectType)objectAtIndex:(NSUInteger)index;
@end

// foundation/nsmutablearray: add(_:)
@interface NSMutableArray<ObjectType> : NSArray<ObjectType>
- (void)addObject:(ObjectType)anObject;
@end

#pragma clang assume_nonnull end
