// The one way this program owns what GLib and the libraries built on it hand
// out: objects, boxed values, errors and strings. An Owned<T> holds one
// reference (or the allocation) and drops it when it goes; nothing else in
// the code calls an unref or free function by hand.
//
// GLib only: the GTK backend and the freedesktop notification delivery both
// use it.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tessivo::glib {

// How a T is released. A type is taken to be a GObject unless it is declared
// otherwise, below for GLib's own types, beside their library for others
// (TESSIVO_GLIB_RELEASE).
template <class T>
struct Release {
  void operator()(T* object) const { g_object_unref(object); }
};

template <class T>
using Owned = std::unique_ptr<T, Release<T>>;

// An Owned<T> shared by callbacks that may outlive the function that made it.
template <class T>
std::shared_ptr<T> share(Owned<T> owned) {
  return std::shared_ptr<T>(std::move(owned));
}

// Takes a reference of its own to an object somebody else owns.
template <class T>
Owned<T> ref(T* borrowed) {
  return Owned<T>(borrowed ? static_cast<T*>(g_object_ref(borrowed)) : nullptr);
}

// For functions that hand back what they make through a T** parameter,
// GError** above all: `g_thing(…, out(error))`. The result lands in the
// owner when the call's full expression ends.
template <class T>
class Out {
 public:
  explicit Out(Owned<T>& owner) : owner_(owner) {}
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  ~Out() { owner_.reset(raw_); }
  operator T**() && { return &raw_; }

 private:
  Owned<T>& owner_;
  T* raw_ = nullptr;
};

template <class T>
Out<T> out(Owned<T>& owner) {
  owner.reset();
  return Out<T>(owner);
}

}  // namespace tessivo::glib

#define TESSIVO_GLIB_RELEASE(Type, function)  \
  template <>                                 \
  struct tessivo::glib::Release<Type> {       \
    void operator()(Type* value) const { function(value); } \
  }

TESSIVO_GLIB_RELEASE(char, g_free);
TESSIVO_GLIB_RELEASE(char*, g_strfreev);
TESSIVO_GLIB_RELEASE(GError, g_error_free);
TESSIVO_GLIB_RELEASE(GBytes, g_bytes_unref);
TESSIVO_GLIB_RELEASE(GVariant, g_variant_unref);
TESSIVO_GLIB_RELEASE(GVariantIter, g_variant_iter_free);
TESSIVO_GLIB_RELEASE(GPtrArray, g_ptr_array_unref);
TESSIVO_GLIB_RELEASE(GMainLoop, g_main_loop_unref);
TESSIVO_GLIB_RELEASE(GList, g_list_free);
TESSIVO_GLIB_RELEASE(GUri, g_uri_unref);
TESSIVO_GLIB_RELEASE(GSource, g_source_unref);

namespace tessivo::glib {

// A GLib string, copied into a std::string and freed; empty when null.
inline std::string take_string(char* owned) {
  Owned<char> text(owned);
  return text ? std::string(text.get()) : std::string();
}

// The items of a list that holds a reference to each (as
// g_app_info_get_all_for_type gives), each owned, and the list freed.
template <class T>
std::vector<Owned<T>> take_list(GList* list) {
  Owned<GList> owned(list);
  std::vector<Owned<T>> items;
  for (GList* item = list; item; item = item->next) items.emplace_back(static_cast<T*>(item->data));
  return items;
}

// The error's message, or a stand-in when there is no error to speak of.
inline std::string message(const Owned<GError>& error) { return error ? error->message : "unknown error"; }

}  // namespace tessivo::glib
