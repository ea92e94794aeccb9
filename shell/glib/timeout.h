// A one-shot main-loop timeout owned like any other GLib resource: it is
// removed when its owner goes or starts it again, so a callback never runs
// for an object that is gone.
#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>
#include <utility>

#include "shell/glib/guard.h"

namespace tessivo::glib {

class Timeout {
 public:
  Timeout() = default;
  Timeout(const Timeout&) = delete;
  Timeout& operator=(const Timeout&) = delete;
  ~Timeout() { stop(); }

  // Runs `due` once after `ms`, in place of what was waiting.
  void start(guint ms, std::function<void()> due) {
    stop();
    due_ = std::move(due);
    id_ = g_timeout_add(ms, &Timeout::fire, this);
  }

  void stop() {
    if (id_) g_source_remove(std::exchange(id_, 0));
    due_ = nullptr;
  }

  bool waiting() const { return id_ != 0; }

  // How many of them have fired in this process. Benchmark builds read it
  // to show that nothing of ours wakes a program that sits idle.
  static std::uint64_t fired() { return fired_; }

 private:
  static gboolean fire(gpointer data) {
    auto* self = static_cast<Timeout*>(data);
    self->id_ = 0;
    ++fired_;
    // The callback may drop the owner, and this timeout with it: it runs
    // from a copy of its own.
    auto due = std::exchange(self->due_, nullptr);
    guarded([&] { due(); });
    return G_SOURCE_REMOVE;
  }

  inline static std::uint64_t fired_ = 0;  // main thread only, like the loop

  guint id_ = 0;
  std::function<void()> due_;
};

}  // namespace tessivo::glib
