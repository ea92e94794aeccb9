// What a C callback carries in GLib's `gpointer data`: a C++ value handed
// over with the way it is freed, so that no code writes `new` and `delete`
// round a callback by hand.
//
//   g_idle_add_full(…, glib::hold(std::move(job)), &glib::release<Job>);  // freed by GLib
//   g_bus_get(…, glib::hold(std::move(job)));  // and in the callback: auto job = glib::take<Job>(data);
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace tessivo::glib {

template <class T>
gpointer hold(T value) {
  return new T(std::move(value));
}

// As GLib's GDestroyNotify: for data GLib frees when it is done with it.
template <class T>
void release(gpointer data) {
  delete static_cast<T*>(data);
}

// As a GClosureNotify: for a closure's data.
template <class T>
void release_closure(gpointer data, GClosure*) {
  delete static_cast<T*>(data);
}

// The value back, owned, in a callback that runs exactly once.
template <class T>
std::unique_ptr<T> take(gpointer data) {
  return std::unique_ptr<T>(static_cast<T*>(data));
}

// The value, still held by GLib, in a callback that may run again.
template <class T>
T& held(gpointer data) {
  return *static_cast<T*>(data);
}

}  // namespace tessivo::glib
