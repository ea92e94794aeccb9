// Benchmark builds only: what make bench measures the program with (the
// engine's bare message round trip, the main loop's sources, what wakes the
// main loop). Nothing in any other build.
#include "shell/gtk/bench_probes.h"

#include <cstdio>

#include "shell/gtk/webkit_owned.h"

#ifdef TESSIVO_BENCH_PROBES
#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <string>

#include "shell/glib/timeout.h"
#include "shell/core/platform.h"
#endif

namespace tessivo::shell::gtk {

void bench_mark([[maybe_unused]] const char* what) {
#ifdef TESSIVO_BENCH_PROBES
  if (const char* path = g_getenv("TESSIVO_BENCH_TIMELINE"))
    if (FILE* file = std::fopen(path, "a")) {
      std::fprintf(file, "%.3f %s\n", g_get_real_time() / 1000.0, what);
      std::fclose(file);
    }
#endif
}

#ifdef TESSIVO_BENCH_PROBES
namespace {

// Every return from the main loop's poll is a wake-up of the main thread:
// counted, with what was ready (a descriptor, or nothing when a timeout of
// some source was due).
struct LoopWakeUps {
  GPollFunc poll = nullptr;
  unsigned long wake_ups = 0;
  unsigned long timed_out = 0;
  std::map<int, unsigned long> ready;  // by descriptor
};
LoopWakeUps loop_wake_ups;

gint counting_poll(GPollFD* fds, guint count, gint timeout) {
  const gint result = loop_wake_ups.poll(fds, count, timeout);
  ++loop_wake_ups.wake_ups;
  if (result == 0) ++loop_wake_ups.timed_out;
  for (guint i = 0; i < count; ++i)
    if (fds[i].revents) ++loop_wake_ups.ready[fds[i].fd];
  return result;
}

// One line to the timeline: the counts so far, each descriptor named by
// what it is open on.
gboolean write_wake_ups(gpointer) {
  const char* path = g_getenv("TESSIVO_BENCH_TIMELINE");
  FILE* file = path ? std::fopen(path, "a") : nullptr;
  if (!file) return G_SOURCE_CONTINUE;
  std::fprintf(file, "%.3f probe wake-ups=%lu timed-out=%lu own-timers=%llu", g_get_real_time() / 1000.0,
               loop_wake_ups.wake_ups, loop_wake_ups.timed_out,
               static_cast<unsigned long long>(glib::Timeout::fired()));
  for (const auto& [fd, count] : loop_wake_ups.ready) {
    char target[256] = "?";
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    if (const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1); n > 0) target[n] = '\0';
    std::fprintf(file, " fd%d(%s)=%lu", fd, target, count);
  }
  std::fputc('\n', file);
  std::fclose(file);
  return G_SOURCE_CONTINUE;
}

}  // namespace
#endif

void install_loop_probe() {
#ifdef TESSIVO_BENCH_PROBES
  // Only when a bench asks: SIGUSR1 writes the counts.
  if (!g_getenv("TESSIVO_BENCH_TIMELINE") || loop_wake_ups.poll) return;
  GMainContext* context = g_main_context_default();
  loop_wake_ups.poll = g_main_context_get_poll_func(context);
  g_main_context_set_poll_func(context, counting_poll);
  g_unix_signal_add(SIGUSR1, write_wake_ups, nullptr);
#endif
}

void install_bench_probes([[maybe_unused]] WebKitUserContentManager* content) {
#ifdef TESSIVO_BENCH_PROBES
  using glib::Owned;
  // The engine's bare message round trip, with
  // nothing of ours on the way, for the bridge to be measured against; and
  // how many sources the main loop holds, for the long runs.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "tessivoBare", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::tessivoBare",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer) -> gboolean {
                     webkit_script_message_reply_return_value(reply, value);
                     return TRUE;
                   }),
                   nullptr);
  // The same round trip from the bridge's own world, reached the way the
  // bridge is (an event there, an event back): what the isolation alone
  // costs, for the bridge to be judged against as well.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "tessivoBare", kBridgeWorld);
  Owned<WebKitUserScript> relay(webkit_user_script_new_for_world(
      "(function () {"
      "  var handler = window.webkit.messageHandlers.tessivoBare;"
      "  window.addEventListener('tessivo-bench-bare', function (event) {"
      "    handler.postMessage(event.detail).then(function (reply) {"
      "      window.dispatchEvent(new CustomEvent('tessivo-bench-bare-reply', { detail: reply }));"
      "    });"
      "  });"
      "})();",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr,
      nullptr));
  webkit_user_content_manager_add_script(content, relay.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "tessivoProbe", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::tessivoProbe",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer) -> gboolean {
                     // Source ids are handed out in turn: every id below a
                     // fresh one that still finds a source is one alive.
                     GMainContext* context = g_main_context_default();
                     Owned<GSource> marker(g_idle_source_new());
                     const guint last = g_source_attach(marker.get(), context);
                     g_source_destroy(marker.get());
                     unsigned alive = 0;
                     for (guint id = 1; id < last; ++id) alive += g_main_context_find_source_by_id(context, id) != nullptr;
                     Owned<JSCValue> answer(jsc_value_new_number(jsc_value_get_context(value), alive));
                     webkit_script_message_reply_return_value(reply, answer.get());
                     return TRUE;
                   }),
                   nullptr);

#endif
}

}  // namespace tessivo::shell::gtk
