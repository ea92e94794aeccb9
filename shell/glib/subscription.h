// A D-Bus signal subscription owned like any other GLib resource: it ends
// when its owner goes or subscribes again, so a signal never reaches an
// object that is gone.
#pragma once

#include <gio/gio.h>

#include <utility>

#include "shell/glib/owned.h"

namespace tessivo::glib {

class Subscription {
 public:
  Subscription() = default;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  Subscription(Subscription&& other) noexcept : bus_(std::move(other.bus_)), id_(std::exchange(other.id_, 0)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      end();
      bus_ = std::move(other.bus_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~Subscription() { end(); }

  // `callback` hears the signals that match, with `data`, until this ends;
  // `release`, when given, frees `data` then (see callback.h).
  static Subscription subscribe(GDBusConnection* bus, const char* sender, const char* interface, const char* member,
                                const char* path, GDBusSignalCallback callback, gpointer data,
                                GDBusSignalFlags flags = G_DBUS_SIGNAL_FLAGS_NONE, const char* arg0 = nullptr,
                                GDestroyNotify release = nullptr) {
    Subscription s;
    s.bus_ = ref(bus);
    s.id_ = g_dbus_connection_signal_subscribe(bus, sender, interface, member, path, arg0, flags, callback, data,
                                               release);
    return s;
  }

  void end() {
    if (id_ && bus_) g_dbus_connection_signal_unsubscribe(bus_.get(), id_);
    id_ = 0;
    bus_.reset();
  }
  explicit operator bool() const { return id_ != 0; }

 private:
  Owned<GDBusConnection> bus_;
  guint id_ = 0;
};

}  // namespace tessivo::glib
