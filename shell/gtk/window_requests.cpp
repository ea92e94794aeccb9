// What the page asks of the desktop through the window: downloads, devices
// and facts (microphone, camera, location), and its context menu.
#include "shell/gtk/gtk_platform.h"
#include "shell/gtk/webkit_owned.h"
#include "shell/gtk/window.h"
#include "shell/glib/guard.h"
#include "shell/files/translation.h"

namespace tessivo::shell::gtk {

using glib::Owned;

void GtkWindowImpl::start_download(WebKitDownload* download) {
  // A download the user asked for from the context menu, or one the
  // engine started for a page (the shell traces that one back).
  std::optional<NavigationContext> context;
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  if (uri && asked_download_ && asked_download_->first == uri) context = asked_download_->second;
  asked_download_.reset();
  downloads().start(download, context);
}

void GtkWindowImpl::download_as_asked(const std::string& address) {
  if (!view_) return;
  asked_download_.emplace(address, NavigationContext{true, false, false, user_actions_.act()});
  Owned<WebKitDownload> download(webkit_web_view_download_uri(view_, address.c_str()));
}

// Every request gets an answer of ours, never the engine's default (which
// grants pointer lock): the microphone, the camera and the location are
// asked of the user when the service's page asks; everything else is no.
// Notifications do not come this way; the service's pages raise them through
// the bridge.
gboolean GtkWindowImpl::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  PermissionKind kind = PermissionKind::Other;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    kind = webkit_user_media_permission_is_for_display_device(media) ? PermissionKind::Screen
           : audio && video                                           ? PermissionKind::MicrophoneAndCamera
           : audio                                                    ? PermissionKind::Microphone
           : video                                                    ? PermissionKind::Camera
                                                                      : PermissionKind::Other;
  } else if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    kind = PermissionKind::Location;
  }
  // The engine does not say which frame asked: the answer is the committed
  // page's to give (the view's own address may already be the next page's).
  const std::string address = self->committed_uri_;
  const auto answer = self->events_.decide_permission ? glib::guarded(PermissionAnswer::Deny, [&] {
    return self->events_.decide_permission(kind, address);
  }) : PermissionAnswer::Deny;
  // The desktop's portal asks which screen to share in a dialog of its own:
  // the window is shown and in front first, so that the dialog has a parent
  // the user sees.
  auto before_allowing = [self, kind] {
    if (kind == PermissionKind::Screen && self->window_) gtk_window_present(GTK_WINDOW(self->window_));
  };
  if (answer == PermissionAnswer::Allow) {
    before_allowing();
    webkit_permission_request_allow(request);
  } else if (answer == PermissionAnswer::Ask) {
    Owned<GUri> parsed(g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr));
    const std::string question = permission_question(kind, parsed ? g_uri_get_host(parsed.get()) : "");
    self->permission_bar().ask(request, question, before_allowing, [self, kind, address](bool allowed) {
      if (self->events_.permission_answered) self->events_.permission_answered(kind, address, allowed);
    });
    self->test_log("permission " + question);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// The page's context menu, without the engine's developer items. Its link
// and media items follow what a click follows: "Open Link in New Window"
// goes where a Ctrl-click goes (handed over, or loaded here), and a download
// it starts counts as the user's own.
gboolean GtkWindowImpl::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                        gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  auto replace = [&](WebKitContextMenuItem* item, const char* action_name, const std::string& label, const char* uri) {
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(self->actions_.get()), action_name);
    Owned<GVariant> target(g_variant_ref_sink(g_variant_new_string(uri)));
    WebKitContextMenuItem* replacement = webkit_context_menu_item_new_from_gaction(action, label.c_str(), target.get());
    webkit_context_menu_insert(menu, replacement, g_list_index(webkit_context_menu_get_items(menu), item));
    webkit_context_menu_remove(menu, item);
  };
  const char* link = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
  const char* image = webkit_hit_test_result_context_is_image(hit) ? webkit_hit_test_result_get_image_uri(hit) : nullptr;
  const char* media = webkit_hit_test_result_context_is_media(hit) ? webkit_hit_test_result_get_media_uri(hit) : nullptr;
  std::string items;
  for (GList* node = webkit_context_menu_get_items(menu); node;) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    node = node->next;
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        webkit_context_menu_remove(menu, item);
        break;
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
        if (link) replace(item, "open-link", tr("Open Link in New _Window"), link);
        break;
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        if (link) replace(item, "download", tr("_Download Linked File"), link);
        break;
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
        if (image) replace(item, "download", tr("Save _Image As"), image);
        break;
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
        if (media) replace(item, "download", tr("Download _Video"), media);
        break;
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
        if (media) replace(item, "download", tr("Download _Audio"), media);
        break;
      default:
        break;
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
