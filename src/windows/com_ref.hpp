// One owned reference to a COM object: released when the owner goes, never copied by accident.
#pragma once

#include <unknwn.h>

#include <utility>

namespace sac::windows {

template <typename Interface>
class ComRef {
 public:
  ComRef() = default;
  // Takes over a reference the caller already owns (as COM's out-parameters hand them over).
  explicit ComRef(Interface* owned) noexcept : object_(owned) {}
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) reset(std::exchange(other.object_, nullptr));
    return *this;
  }
  ~ComRef() { reset(); }

  Interface* get() const noexcept { return object_; }
  Interface* operator->() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

  // For an out-parameter: drops what is held, then lets the callee store a new reference.
  Interface** put() noexcept {
    reset();
    return &object_;
  }

  void reset(Interface* owned = nullptr) noexcept {
    if (object_ != nullptr) object_->Release();
    object_ = owned;
  }

 private:
  Interface* object_ = nullptr;
};

}  // namespace sac::windows
