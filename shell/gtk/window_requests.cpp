// What the page asks of the desktop through the window: downloads, devices
// and facts (microphone, camera, location), and its context menu.
#include "shell/gtk/gtk_platform.h"
#include "shell/gtk/webkit_owned.h"
#include "shell/gtk/window.h"
#include "shell/glib/guard.h"
#include "shell/translation.h"

namespace tessivo::shell::gtk {

using glib::Owned;

void GtkWindowImpl::start_download(WebKitDownload* download) {
  downloads().start(download);
}

// Every request gets an answer of ours, never the engine's default (which
// grants pointer lock): the microphone, the camera and the location are
// asked of the user when the service's page asks; everything else is no.
// Notifications do not come this way; the service's pages raise them through
// the bridge.
gboolean GtkWindowImpl::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  PermissionKind kind = PermissionKind::Other;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    kind = audio && video ? PermissionKind::MicrophoneAndCamera
           : audio        ? PermissionKind::Microphone
           : video        ? PermissionKind::Camera
                          : PermissionKind::Other;
  } else if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    kind = PermissionKind::Location;
  }
  const char* uri = webkit_web_view_get_uri(view);
  const std::string address = uri ? uri : "";
  const auto answer = self->events_.decide_permission ? glib::guarded(PermissionAnswer::Deny, [&] {
    return self->events_.decide_permission(kind, address);
  }) : PermissionAnswer::Deny;
  if (answer == PermissionAnswer::Allow) {
    webkit_permission_request_allow(request);
  } else if (answer == PermissionAnswer::Ask) {
    Owned<GUri> parsed(g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr));
    const std::string question = permission_question(kind, parsed ? g_uri_get_host(parsed.get()) : "");
    self->test_log("permission " + question);
    self->permission_bar().ask(request, question, [self, kind, address](bool allowed) {
      if (self->events_.permission_answered) self->events_.permission_answered(kind, address, allowed);
    });
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// The page's context menu, without the engine's developer items; "Open Link
// in New Window" goes where a Ctrl-click goes (handed over, or loaded here).
gboolean GtkWindowImpl::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                        gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  std::string items;
  for (GList* node = webkit_context_menu_get_items(menu); node;) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    node = node->next;
    const auto action = webkit_context_menu_item_get_stock_action(item);
    if (action == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT) {
      webkit_context_menu_remove(menu, item);
    } else if (action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW && webkit_hit_test_result_context_is_link(hit)) {
      GAction* open = g_action_map_lookup_action(G_ACTION_MAP(self->actions_.get()), "open-link");
      Owned<GVariant> target(g_variant_ref_sink(g_variant_new_string(webkit_hit_test_result_get_link_uri(hit))));
      WebKitContextMenuItem* replacement =
          webkit_context_menu_item_new_from_gaction(open, tr("Open Link in New _Window").c_str(), target.get());
      webkit_context_menu_insert(menu, replacement, g_list_index(webkit_context_menu_get_items(menu), item));
      webkit_context_menu_remove(menu, item);
    }
  }
  // What the menu holds, for the tests: each item's action.
  static auto* actions = static_cast<GEnumClass*>(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    if (GAction* custom = webkit_context_menu_item_get_gaction(item)) {
      items += std::string(" ") + g_action_get_name(custom);
    } else if (GEnumValue* value = g_enum_get_value(actions, webkit_context_menu_item_get_stock_action(item))) {
      items += std::string(" ") + value->value_nick;
    }
  }
  self->test_log("context menu:" + items);
  return FALSE;
}

}  // namespace tessivo::shell::gtk
