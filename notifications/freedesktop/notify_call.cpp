#include "notifications/freedesktop/notify_call.h"

#include "notifications/freedesktop_mapping.h"
#include "shell/glib/owned.h"

namespace tessivo::notifications {

NotifyCall notify_call(const DeliveryRequest& r, const ServerCapabilities& server, const std::string& icon,
                       const std::string& desktop_entry, guint32 replaces_id, bool quiet) {
  NotifyCall call;
  // A server without typed replies gets the reply's action as a button:
  // the program then asks for the text in its own window.
  std::optional<std::size_t> inline_reply;
  if (r.reply && server.inline_reply && r.reply->action < r.actions.size()) inline_reply = r.reply->action;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const auto& key : action_keys(r.actions, inline_reply)) g_variant_builder_add(&actions, "s", key.c_str());

  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // Normal urgency, or critical for one that stays until dealt with: most
  // servers keep only critical notifications on screen.
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(r.persistent ? 2 : 1));
  if (!desktop_entry.empty())
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry.c_str()));
  if (r.silent || quiet) {
    g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  } else if (auto sound = sound_theme_name(r.sound)) {
    // Heard either way: through the server when it plays sounds, else here.
    if (server.sound)
      g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(sound->c_str()));
    else
      call.sound_here = std::move(sound);
  }
  if (inline_reply) {
    g_variant_builder_add(&hints, "{sv}", "x-kde-reply-placeholder-text",
                          g_variant_new_string(r.reply->placeholder.c_str()));
    g_variant_builder_add(&hints, "{sv}", "x-kde-reply-submit-button-text",
                          g_variant_new_string(r.reply->submit.c_str()));
  }
  if (r.picture && r.picture->valid()) {
    // The picture as pixels (image-data): no file, nothing to decode.
    const auto& p = *r.picture;
    // A copy: the message is written out later, on GDBus's own thread.
    GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p.rgba.data(), p.rgba.size(), 1);
    g_variant_builder_add(&hints, "{sv}", "image-data",
                          g_variant_new("(iiibii@ay)", p.width, p.height, p.width * 4, TRUE, 8, 4, data));
  }

  // The page's text is shown as written: markup in it is escaped where the
  // server reads the body as markup, links included.
  const std::string body = server.markup ? glib::take_string(g_markup_escape_text(r.body.c_str(), -1)) : r.body;
  const std::string app_name = r.app_name.empty() ? r.identity : r.app_name;
  call.parameters = g_variant_new("(susssasa{sv}i)", app_name.c_str(), replaces_id, icon.c_str(), r.title.c_str(),
                                  body.c_str(), &actions, &hints, r.persistent ? 0 : -1);
  return call;
}

}  // namespace tessivo::notifications
