// expect: cannot initialize a parameter of type 'SCStreamOutputType' with an rvalue of type 'int'
// The output type is an enumeration, not a number: a bare 1 must not pass for it.
#import <ScreenCaptureKit/ScreenCaptureKit.h>

bool add(SCStream* stream, id<SCStreamOutput> output, dispatch_queue_t queue) {
  NSError* error = nil;
  return [stream addStreamOutput:output type:1 sampleHandlerQueue:queue error:&error];
}
