// Scope-owned GObject references and GLib allocations.
#pragma once

#include <glib-object.h>

#include <utility>

namespace tamri::framework::gtk {

// Holds one reference to a GObject and drops it when it goes out of scope.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a "transfer full" result).
  static GObjectPtr adopt(T* object) {
    GObjectPtr p;
    p.object_ = object;
    return p;
  }
  // Adds a reference of its own.
  static GObjectPtr retain(T* object) {
    if (object != nullptr) g_object_ref(object);
    return adopt(object);
  }
  GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
    if (object_ != nullptr) g_object_ref(object_);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() {
    if (object_ != nullptr) g_object_unref(object_);
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  T* release() { return std::exchange(object_, nullptr); }

 private:
  T* object_ = nullptr;
};

// Holds a g_malloc'ed string and frees it with g_free.
class GCharPtr {
 public:
  explicit GCharPtr(gchar* text = nullptr) : text_(text) {}
  GCharPtr(const GCharPtr&) = delete;
  GCharPtr& operator=(const GCharPtr&) = delete;
  GCharPtr(GCharPtr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
  ~GCharPtr() { g_free(text_); }
  const gchar* get() const { return text_; }
  explicit operator bool() const { return text_ != nullptr; }

 private:
  gchar* text_;
};

// Holds a GError and frees it.
class GErrorPtr {
 public:
  GErrorPtr() = default;
  GErrorPtr(const GErrorPtr&) = delete;
  GErrorPtr& operator=(const GErrorPtr&) = delete;
  ~GErrorPtr() {
    if (error_ != nullptr) g_error_free(error_);
  }
  GError** out() { return &error_; }
  GError* get() const { return error_; }
  explicit operator bool() const { return error_ != nullptr; }
  const char* message() const { return error_ != nullptr ? error_->message : ""; }

 private:
  GError* error_ = nullptr;
};

}  // namespace tamri::framework::gtk
