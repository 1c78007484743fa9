// expect: requires a bridged cast
// Under ARC an object pointer becomes a Core Foundation reference only through __bridge (or a
// transfer of ownership), never through a plain cast.
#import <Foundation/Foundation.h>

CFTypeRef asCoreFoundation(NSError* error) {
  return (CFTypeRef)error;
}
