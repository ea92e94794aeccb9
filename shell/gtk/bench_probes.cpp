// Benchmark builds only: what make bench measures the program with (the
// engine's bare message round trip, the main loop's sources). Nothing in any
// other build.
#include "shell/gtk/gtk_platform.h"
#include "shell/gtk/webkit_owned.h"

namespace tessivo::shell::gtk {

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
