// Declared from Apple's documentation; see ../README.md. Only what the macOS backend uses.
#pragma once

#include <CoreGraphics/CoreGraphics.h>
#include <CoreMedia/CoreMedia.h>
#include <Foundation/Foundation.h>
#include <dispatch/dispatch.h>
#include <sys/types.h>

#include "../Availability/SacAvailability.h"

#pragma clang assume_nonnull begin

@class SCStream;

// screencapturekit/scdisplay, screencapturekit/scdisplay/displayid
SAC_SDK_MACOS_12_3
@interface SCDisplay : NSObject
@property(readonly) CGDirectDisplayID displayID;
@end

// screencapturekit/scrunningapplication, screencapturekit/scrunningapplication/processid
SAC_SDK_MACOS_12_3
@interface SCRunningApplication : NSObject
@property(readonly) pid_t processID;
@end

// SCWindow, as screencapturekit/sccontentfilter/init(display:excludingapplications:
// exceptingwindows:) takes a list of them.
SAC_SDK_MACOS_12_3
@interface SCWindow : NSObject
@end

// screencapturekit/scshareablecontent, .../displays, .../applications
SAC_SDK_MACOS_12_3
@interface SCShareableContent : NSObject
// screencapturekit/scshareablecontent/getexcludingdesktopwindows(_:onscreenwindowsonly:
// completionhandler:): the handler gets the content, or an error.
+ (void)getShareableContentExcludingDesktopWindows:(BOOL)excludeDesktopWindows
                               onScreenWindowsOnly:(BOOL)onScreenWindowsOnly
                                 completionHandler:
                                     (void (^)(SCShareableContent* _Nullable shareableContent,
                                               NSError* _Nullable error))completionHandler;
@property(readonly) NSArray<SCDisplay*>* displays;
@property(readonly) NSArray<SCRunningApplication*>* applications;
@end

// screencapturekit/sccontentfilter
SAC_SDK_MACOS_12_3
@interface SCContentFilter : NSObject
// screencapturekit/sccontentfilter/init(display:excludingapplications:exceptingwindows:)
- (instancetype)initWithDisplay:(SCDisplay*)display
          excludingApplications:(NSArray<SCRunningApplication*>*)applications
               exceptingWindows:(NSArray<SCWindow*>*)exceptingWindows;
@end

// screencapturekit/scstreamconfiguration and its properties width, height,
// minimumframeinterval, capturesaudio, samplerate, channelcount, excludescurrentprocessaudio
SAC_SDK_MACOS_12_3
@interface SCStreamConfiguration : NSObject
@property(assign) size_t width;
@property(assign) size_t height;
@property(assign) CMTime minimumFrameInterval;
@property(assign) BOOL capturesAudio SAC_SDK_MACOS_13_0;
@property(assign) NSInteger sampleRate SAC_SDK_MACOS_13_0;
@property(assign) NSInteger channelCount SAC_SDK_MACOS_13_0;
@property(assign) BOOL excludesCurrentProcessAudio SAC_SDK_MACOS_13_0;
@end

// screencapturekit/scstreamoutputtype, .../scstreamoutputtype/audio (an NSInteger enumeration)
typedef enum SCStreamOutputType : NSInteger {
  SCStreamOutputTypeScreen = 0,
  SCStreamOutputTypeAudio = 1,
} SCStreamOutputType;

// screencapturekit/scstreamdelegate, .../stream(_:didstopwitherror:)
SAC_SDK_MACOS_12_3
@protocol SCStreamDelegate <NSObject>
@optional
- (void)stream:(SCStream*)stream didStopWithError:(NSError*)error;
// screencapturekit/scstreamdelegate/streamdidbecomeinactive(_:), macOS 15.2: declared for its
// mark only, so that a use of it fails here as it must be guarded on a Mac.
- (void)streamDidBecomeInactive:(SCStream*)stream SAC_SDK_MACOS_15_2;
@end

// screencapturekit/scstreamoutput, .../stream(_:didoutputsamplebuffer:of:)
SAC_SDK_MACOS_12_3
@protocol SCStreamOutput <NSObject>
@optional
- (void)stream:(SCStream*)stream
    didOutputSampleBuffer:(CMSampleBufferRef)sampleBuffer
                   ofType:(SCStreamOutputType)type;
@end

// screencapturekit/scstream
SAC_SDK_MACOS_12_3
@interface SCStream : NSObject
// screencapturekit/scstream/init(filter:configuration:delegate:)
- (instancetype)initWithFilter:(SCContentFilter*)contentFilter
                 configuration:(SCStreamConfiguration*)streamConfig
                      delegate:(nullable id<SCStreamDelegate>)delegate;
// screencapturekit/scstream/addstreamoutput(_:type:samplehandlerqueue:): NO with the error
// filled in when the output cannot be added.
- (BOOL)addStreamOutput:(id<SCStreamOutput>)output
                   type:(SCStreamOutputType)type
     sampleHandlerQueue:(nullable dispatch_queue_t)sampleHandlerQueue
                  error:(NSError* _Nullable* _Nullable)error;
// screencapturekit/scstream/startcapture(completionhandler:): the handler gets no error once
// the stream runs.
- (void)startCaptureWithCompletionHandler:
    (nullable void (^)(NSError* _Nullable error))completionHandler;
@end

#pragma clang assume_nonnull end
