// expect: no visible @interface for 'SCStream' declares the selector 'startCaptureWithHandler:'
// A selector the framework does not have (the start method is ...WithCompletionHandler:).
#import <ScreenCaptureKit/ScreenCaptureKit.h>

void start(SCStream* stream) {
  [stream startCaptureWithHandler:^(NSError* error) {
    (void)error;
  }];
}
