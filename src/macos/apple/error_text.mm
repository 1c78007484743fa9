#include "macos/apple/error_text.h"

#include <string>

namespace sac::macos::apple {

Error errorFrom(NSError* error) {
  // The UTF-8 bytes live inside the string object only until the pool drains: copied within it.
  @autoreleasepool {
    // Nil only for a description that cannot be put into UTF-8; the parent then gets "error:".
    const char* text = error.localizedDescription.UTF8String;
    return Error{text != nullptr ? std::string(text) : std::string()};
  }
}

}  // namespace sac::macos::apple
