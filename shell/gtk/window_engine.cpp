// What the engine reports of a window's page: the bridge's messages, every
// navigation put up for decision, responses, commits, failed loads and a
// dying web process, each handed to the shell's events.
#include "shell/glib/guard.h"
#include "shell/gtk/load_error.h"
#include "shell/gtk/webkit_owned.h"
#include "shell/gtk/window.h"

namespace tessivo::shell::gtk {

using glib::Owned;

gboolean GtkWindowImpl::on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                          gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (!jsc_value_is_string(value) || !self->events_.bridge_message) return FALSE;
  return glib::guarded<gboolean>(TRUE, [&] {
    const std::string message = glib::take_string(jsc_value_to_string(value));
    // Answers may come later, from the main loop; the reply and the context
    // its value is made in stay alive until then.
    auto held = glib::share(Owned<WebKitScriptMessageReply>(webkit_script_message_reply_ref(reply)));
    auto context = glib::share(glib::ref(jsc_value_get_context(value)));
    self->events_.bridge_message(message, [held, context](std::string answer) {
      Owned<JSCValue> result(jsc_value_new_string(context.get(), answer.c_str()));
      webkit_script_message_reply_return_value(held.get(), result.get());
    });
    return TRUE;
  });
}

NavigationAction GtkWindowImpl::decide(WebKitNavigationAction* action, bool new_window) {
  if (!events_.decide_navigation) return NavigationAction::Load;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  NavigationContext context{static_cast<bool>(webkit_navigation_action_is_user_gesture(action)),
                            static_cast<bool>(webkit_navigation_action_is_redirect(action)), new_window,
                            user_actions_.current()};
  // What could not be decided does not go on.
  return glib::guarded(NavigationAction::Ignore, [&] { return events_.decide_navigation(uri ? uri : "", context); });
}

gboolean GtkWindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      switch (self->decide(action, false)) {
        case NavigationAction::Load:
          webkit_policy_decision_use(decision);
          break;
        case NavigationAction::LoadOnlyAsDownload:
          self->only_as_download(uri ? uri : "");
          webkit_policy_decision_use(decision);
          break;
        case NavigationAction::BlockAndReportIfMainFrame: {
          // The engine moves the view's address to a redirect's target only
          // when the main frame is redirected.
          const char* shown = webkit_web_view_get_uri(self->view_);
          const bool main_frame_redirect = webkit_navigation_action_is_redirect(action) && uri && shown &&
                                           std::string_view(uri) == shown;
          if (!glib::guarded(false, [&] { return self->hand_off_->block_then_use(decision, uri, main_frame_redirect), true; }))
            webkit_policy_decision_ignore(decision);
          break;
        }
        default:
          webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      // No second window ever opens: what the policy keeps loads here.
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      webkit_policy_decision_ignore(decision);
      if (self->decide(action, true) == NavigationAction::Load)
        webkit_web_view_load_request(self->view_, webkit_navigation_action_get_request(action));
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      const std::string address = uri ? uri : "";
      // A download link's address never comes here: what does is about to
      // show as a page.
      if (std::find(self->only_as_download_.begin(), self->only_as_download_.end(), address) !=
          self->only_as_download_.end()) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response);
      // What the engine cannot show it downloads: no page of it.
      const bool shown = !main_frame || webkit_response_policy_decision_is_mime_type_supported(response);
      if (shown && self->events_.response_shown)
        glib::guarded([&] { self->events_.response_shown(address, main_frame); });
      return FALSE;  // the engine's own choice: show it, or download what it cannot show
    }
    default:
      return FALSE;
  }
}

void GtkWindowImpl::only_as_download(std::string address) {
  if (only_as_download_.size() == kOnlyAsDownloadKept) only_as_download_.pop_front();
  only_as_download_.push_back(std::move(address));
}

GtkWidget* GtkWindowImpl::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  // window.open(): treated like a "_blank" link, in this window or nowhere.
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (self->decide(action, true) == NavigationAction::Load)
    webkit_web_view_load_request(self->view_, webkit_navigation_action_get_request(action));
  return nullptr;
}

void GtkWindowImpl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(self->view_);
  self->committed_uri_ = uri ? uri : "";
  // Questions the page that went away asked are not the new page's.
  if (self->permission_bar_ && self->permission_bar_->deny_all()) self->test_log("permission questions dropped");
  if (self->reply_bar_) self->reply_bar_->cancel();
  if (self->events_.page_replaced) glib::guarded([&] { self->events_.page_replaced(self->committed_uri_); });
}

gboolean GtkWindowImpl::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error,
                                       gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (!failing_uri) return FALSE;
  return glib::guarded<gboolean>(FALSE, [&]() -> gboolean {
    if (auto blocked = self->hand_off_->take_pending(failing_uri, error->domain == WEBKIT_POLICY_ERROR)) {
      if (self->events_.main_frame_blocked) self->events_.main_frame_blocked(*blocked, true);
      return TRUE;  // the page stays as it was, with no error page
    }
    self->test_log(std::string("load failed ") + failing_uri);
    return self->events_.load_failed && self->events_.load_failed(failing_uri, classify_load_error(error));
  });
}

void GtkWindowImpl::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                              gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !self->events_.web_process_died) return;
  const char* uri = webkit_web_view_get_uri(view);
  glib::guarded([&] { self->events_.web_process_died(uri ? uri : ""); });
}

}  // namespace tessivo::shell::gtk
