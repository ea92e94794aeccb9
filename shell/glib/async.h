// A C++ callable as the callback of GLib's asynchronous calls: run once,
// when the call ends (cancelled calls too: the callable looks at the
// error), then freed. `g_…_async(…, glib::ready_for(run), glib::async(run))`.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <utility>

#include "shell/glib/guard.h"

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

}  // namespace tessivo::glib
