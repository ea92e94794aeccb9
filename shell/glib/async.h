// A C++ callable as the callback of GLib's asynchronous calls: run once,
// when the call ends (cancelled calls too: the callable looks at the
// error), then freed. `g_…_async(…, glib::ready_for(run), glib::async(run))`.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <utility>

#include "shell/glib/guard.h"
#include "shell/glib/owned.h"

namespace tessivo::glib {

template <class F>
struct Async {
  F run;
  static void ready(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Async> self(static_cast<Async*>(data));
    guarded([&] { self->run(source, result); });
  }
};

template <class F>
gpointer async(F run) {
  return new Async<F>{std::move(run)};
}

template <class F>
GAsyncReadyCallback ready_for(const F&) {
  return &Async<F>::ready;
}

// A D-Bus call whose reply nobody reads ("close this", "remove that").
// Without a callback GDBus holds no reference to the connection; if its
// last holder lets go before the worker wrote the message (a watch that
// ends with the program's last use of the session bus), the call is lost
// and the peer keeps what it was asked to drop. The call's own task holds
// the connection until the peer answered.
inline void tell(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                 const char* method, GVariant* parameters, int timeout_ms,
                 GDBusCallFlags flags = G_DBUS_CALL_FLAGS_NONE) {
  g_dbus_connection_call(
      bus, name, path, interface, method, parameters, nullptr, flags, timeout_ms, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer) {
        Owned<GVariant> reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
      },
      nullptr);
}

}  // namespace tessivo::glib
