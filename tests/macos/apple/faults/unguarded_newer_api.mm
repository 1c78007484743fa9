// expect: 'streamDidBecomeInactive:' is unavailable: needs macOS 15.2
// A call the product's oldest macOS (13) does not have, made without a run-time check.
#import <ScreenCaptureKit/ScreenCaptureKit.h>

void tell(id<SCStreamDelegate> delegate, SCStream* stream) {
  [delegate streamDidBecomeInactive:stream];
}
