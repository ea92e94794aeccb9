// Owning pointer for GObject instances: one reference, dropped on scope exit.
#pragma once

#include <glib-object.h>

#include <utility>

namespace tessivo::shell::gtk {

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a full-transfer return value).
  explicit GObjectPtr(T* owned) : ptr_(owned) {}
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  GObjectPtr(GObjectPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) reset(std::exchange(other.ptr_, nullptr));
    return *this;
  }
  ~GObjectPtr() { reset(); }

  // Adds a reference to an object somebody else owns (or sinks a floating one).
  static GObjectPtr ref(T* borrowed) { return GObjectPtr(borrowed ? static_cast<T*>(g_object_ref_sink(borrowed)) : nullptr); }

  void reset(T* owned = nullptr) {
    if (ptr_) g_object_unref(ptr_);
    ptr_ = owned;
  }
  T* get() const { return ptr_; }
  T* release() { return std::exchange(ptr_, nullptr); }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

}  // namespace tessivo::shell::gtk
