#include "shell/gtk/window.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <map>

#include "shell/glib/guard.h"
#include "shell/gtk/actions.h"
#include "shell/gtk/bench_probes.h"
#include "shell/gtk/gtk_platform.h"
#include "shell/gtk/menu_model.h"
#include "shell/gtk/question_dialog.h"
#include "shell/gtk/webkit_owned.h"
#include "shell/files/translation.h"

namespace tessivo::shell::gtk {

using glib::Owned;

GtkWindowImpl::~GtkWindowImpl() {
  if (!window_) return;
  GtkWidget* window = window_;
  disconnect();
  gtk_widget_destroy(window);
}

void GtkWindowImpl::disconnect() {
  if (memory_) memory_->flush();
  stop_following_desktop_focus();
  if (window_) g_signal_handlers_disconnect_by_data(window_, this);
  if (menubar_) g_signal_handlers_disconnect_by_data(menubar_, this);
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_back_forward_list(view_), this);
  }
  find_bar_.reset();
  reply_bar_.reset();
  // Declined, and no longer pointing back here.
  if (question_) gtk_widget_destroy(question_);
  if (content_) g_signal_handlers_disconnect_by_data(content_, this);
  hand_off_.reset();
  window_ = nullptr;
  menubar_ = nullptr;
  view_ = nullptr;
  content_ = nullptr;
}

FindBar& GtkWindowImpl::find_bar() {
  if (!find_bar_) {
    find_bar_ = std::make_unique<FindBar>(view_, [this](const std::string& count) { test_log("find " + count); });
    gtk_box_pack_end(GTK_BOX(bars_), find_bar_->widget(), FALSE, FALSE, 0);
    gtk_widget_show(find_bar_->widget());
  }
  return *find_bar_;
}

PermissionBar& GtkWindowImpl::permission_bar() {
  if (!permission_bar_) {
    permission_bar_ = std::make_unique<PermissionBar>([this](const std::string& line) { test_log(line); });
    gtk_box_pack_start(GTK_BOX(bars_), permission_bar_->widget(), FALSE, FALSE, 0);
  }
  return *permission_bar_;
}

ReplyBar& GtkWindowImpl::reply_bar() {
  if (!reply_bar_) {
    reply_bar_ = std::make_unique<ReplyBar>([this](const std::string& line) { test_log(line); });
    gtk_box_pack_start(GTK_BOX(bars_), reply_bar_->widget(), FALSE, FALSE, 0);
  }
  return *reply_bar_;
}

void GtkWindowImpl::ask_for_reply(const ReplyPrompt& prompt, std::function<void(std::optional<std::string>)> answered) {
  if (!window_) return answered(std::nullopt);
  reply_bar().ask(prompt, std::move(answered));
}

void GtkWindowImpl::ask(const Question& question, std::function<void(std::optional<std::string>)> answered) {
  if (!window_) return answered(std::nullopt);
  // One question at a time: the one before is declined.
  if (question_) gtk_widget_destroy(question_);
  question_ = ask_in_dialog(GTK_WINDOW(window_), question, std::move(answered),
                            [this](const std::string& line) { test_log(line); });
  g_signal_connect(question_, "destroy", G_CALLBACK(gtk_widget_destroyed), &question_);
}

void GtkWindowImpl::ask_in_bar(const std::string& question, std::function<void(std::optional<bool>)> answered) {
  if (!window_) return answered(std::nullopt);
  // Heard once, by whichever end comes first.
  auto once = std::make_shared<std::function<void(std::optional<bool>)>>(std::move(answered));
  permission_bar().ask(
      question, [once](bool allowed) { if (auto a = std::exchange(*once, nullptr)) a(allowed); },
      [once] { if (auto a = std::exchange(*once, nullptr)) a(std::nullopt); });
  test_log("permission " + question);
}

Downloads& GtkWindowImpl::downloads() {
  if (!downloads_) {
    downloads_ = std::make_unique<Downloads>(
        [this](const std::string& address, std::optional<NavigationContext> context, int running) {
          const bool admitted = events_.decide_download && glib::guarded(false, [&] {
            return events_.decide_download(address, context, running);
          });
          if (!admitted) test_log("download refused " + address);
          return admitted;
        },
        [this](const DownloadOutcome& outcome) {
          test_log(std::string(outcome.complete ? "downloaded " : "download failed ") + outcome.name);
          if (events_.download_done) events_.download_done({outcome.complete, outcome.name, outcome.path});
        });
    gtk_box_pack_start(GTK_BOX(bars_), downloads_->widget(), FALSE, FALSE, 0);
  }
  return *downloads_;
}

void GtkWindowImpl::restore() {
  if (!window_) return;
  focus_asked_ = std::chrono::steady_clock::now();
  gtk_window_deiconify(GTK_WINDOW(window_));
}

void GtkWindowImpl::focus(std::string_view activation_token) {
  if (!window_) return;
  focus_asked_ = std::chrono::steady_clock::now();
  if (!activation_token.empty()) gtk_window_set_startup_id(GTK_WINDOW(window_), std::string(activation_token).c_str());
  // Window managers refuse focus to a request older than the user's last
  // action; the X server's current time is the freshest there is.
  guint32 timestamp = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  GdkWindow* surface = gtk_widget_get_window(window_);
  if (surface && GDK_IS_X11_WINDOW(surface)) timestamp = gdk_x11_get_server_time(surface);
#endif
  gtk_window_present_with_time(GTK_WINDOW(window_), timestamp);
}

gboolean GtkWindowImpl::on_engine_notification(WebKitWebView*, WebKitNotification* notification, gpointer data) {
  static_cast<GtkWindowImpl*>(data)->test_log(std::string("engine notification dropped ") +
                                              webkit_notification_get_title(notification));
  return TRUE;
}

void GtkWindowImpl::close() {
  if (window_) gtk_window_close(GTK_WINDOW(window_));
}

void GtkWindowImpl::hide() {
  if (!window_ || !gtk_widget_get_visible(window_)) return;
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  hidden_at_.emplace(x, y);
  gtk_widget_hide(window_);
  test_log("window hidden");
}

void GtkWindowImpl::show(bool minimized) {
  if (!window_ || gtk_widget_get_visible(window_)) return;
  if (hidden_at_) gtk_window_move(GTK_WINDOW(window_), hidden_at_->first, hidden_at_->second);
  // Before it is mapped: the window appears as an icon, without taking
  // the focus or covering what the user is doing.
  if (minimized) gtk_window_iconify(GTK_WINDOW(window_));
  gtk_widget_show(window_);
  test_log(minimized ? "window shown minimized" : "window shown");
}

void GtkWindowImpl::minimize() {
  if (window_) gtk_window_iconify(GTK_WINDOW(window_));
}

void GtkWindowImpl::show_stand_in(const std::string& html, const std::string& address, const std::string& base) {
  if (view_) webkit_web_view_load_alternate_html(view_, html.c_str(), address.c_str(), base.c_str());
}

void GtkWindowImpl::reload() {
  if (!view_) return;
  // The engine reloads its history's current entry, and a page whose
  // process died before the window heard of its commit has none: the
  // engine starts a process and loads nothing, a blank window for good.
  // Such a page is loaded again from its address.
  const char* address = webkit_web_view_get_uri(view_);
  if (!webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(view_)) && address &&
      *address)
    return webkit_web_view_load_uri(view_, std::string(address).c_str());
  webkit_web_view_reload(view_);
}

void GtkWindowImpl::load(const std::string& address) {
  if (view_) webkit_web_view_load_uri(view_, address.c_str());
}

// Scripts go into the top-level page only: sub-frames, whatever their
// origin, never get a bridge to call.
WebKitUserContentManager* GtkWindowImpl::make_content(const WindowOptions& options) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto add_script = [&](const std::string& source, const char* world) {
    Owned<WebKitUserScript> script(
        world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
              : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
  };
  if (!options.bridge_script.empty()) {
    // The handler exists only in the bridge's own world; page script (of
    // any frame) cannot post to it.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler, kBridgeWorld);
    // Only this handler's messages: another handler's must never be read
    // as bridge calls.
    const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_bridge_message), this);
    add_script(options.bridge_script, kBridgeWorld);
  }
  for (const auto& script : options.page_scripts) add_script(script, nullptr);
  install_bench_probes(content);
  return content;
}

Result<void> GtkWindowImpl::create(const WindowOptions& options, WebKitWebContext* context) {
  Owned<WebKitUserContentManager> content(make_content(options));
  content_ = content.get();
  hand_off_.emplace([this] { return platform_.rule_store(); }, content_, [this](const std::string& address) {
    if (events_.main_frame_blocked) events_.main_frame_blocked(address, false);
  });

  // The page is asked for before the window exists: the web and network
  // processes start and the request leaves while GTK builds and maps the
  // window, which is most of what a user waits for at start.
  Owned<WebKitSettings> settings(webkit_settings_new());
  if (!platform_.paints_on_gpu())
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Calls: the microphone and camera, each asked for (on_permission_request).
  webkit_settings_set_enable_media_stream(settings.get(), TRUE);
  webkit_settings_set_enable_webrtc(settings.get(), TRUE);
#ifdef TESSIVO_TEST_HOOKS
  // Test builds only: a fake microphone, camera and screen, without which
  // the engine refuses every call before it asks (a screen needs the
  // desktop's portal and PipeWire otherwise).
  if (g_getenv("TESSIVO_TEST_MOCK_DEVICES")) {
    webkit_settings_set_enable_mock_capture_devices(settings.get(), TRUE);
    Owned<WebKitFeatureList> features(webkit_settings_get_all_features());
    for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
      WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
      if (g_strcmp0(webkit_feature_get_identifier(feature), "MockCaptureDevices") == 0)
        webkit_settings_set_feature_enabled(settings.get(), feature, TRUE);
    }
  }
#endif
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                       content.get(), "settings", settings.get(), nullptr));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  // The engine's own notifications (a sub-frame's, which has no bridge)
  // never reach the desktop: only the top page's, through the bridge.
  g_signal_connect(view_, "show-notification", G_CALLBACK(on_engine_notification), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "scroll-event", G_CALLBACK(on_scroll), this);
  g_signal_connect(webkit_web_view_get_back_forward_list(view_), "changed", G_CALLBACK(on_history_changed), this);
  webkit_web_view_load_uri(view_, options.url.c_str());
  bench_mark("page asked for (web view made)");

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
  install_actions();

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* menubar = gtk_menu_bar_new_from_model(platform_.menu_model());
  menubar_ = menubar;
  gtk_box_pack_start(GTK_BOX(box), menubar, FALSE, FALSE, 0);
  // Closed, or gone with its window.
  g_signal_connect(menubar, "deactivate", G_CALLBACK(+[](GtkMenuShell*, gpointer data) {
                     static_cast<GtkWindowImpl*>(data)->platform_.menus_closed();
                   }),
                   this);
  g_signal_connect(menubar, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<GtkWindowImpl*>(data);
                     self->menubar_ = nullptr;
                     self->platform_.menus_closed();
                   }),
                   this);
  follow_for_tests(menubar);
  bars_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), bars_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  install_accelerators(platform_.menu_bar());

  // Sizes are the web view's own; the menu bar comes on top of them. Hidden
  // widgets measure nothing, so the contents are shown (the window is not
  // yet) before the menu bar is measured.
  gtk_widget_show_all(box);
  int menubar_height = 0;
  gtk_widget_get_preferred_height(menubar, nullptr, &menubar_height);
  if (options.min_inner_size)
    gtk_widget_set_size_request(GTK_WIDGET(view_), static_cast<int>(options.min_inner_size->width),
                                static_cast<int>(options.min_inner_size->height));
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(options.inner_size.width),
                              static_cast<int>(options.inner_size.height) + menubar_height);
  if (options.remember_state) restore_state(options, menubar_height);

  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active_changed), this);
  follow_desktop_focus();
  g_signal_connect(window_, "key-release-event", G_CALLBACK(on_key_release), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

  gtk_widget_grab_focus(GTK_WIDGET(view_));
  if (!options.hidden) {
    gtk_widget_show(window_);
    bench_mark("window shown");
  } else {
    test_log("window hidden");
  }
  menu_changed();
  return {};
}

bool GtkWindowImpl::menu_open() const {
  return menubar_ && gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(menubar_));
}

void GtkWindowImpl::menu_changed() {
  for (const auto& menu : platform_.menu_bar()) {
    std::string line = "menu " + menu.title + ":";
    for (const auto& section : menu.sections)
      for (const auto& item : section) {
        line += " " + item.label;
        if (item.checked) line += *item.checked ? " [x]" : " [ ]";
        if (!item.enabled) line += " (inactive)";
        for (const auto& inner : item.submenu)
          for (const auto& sub : inner) line += " > " + sub.label;
        line += " |";
      }
    test_log(line);
  }
}

gboolean GtkWindowImpl::on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  // Of the keys, only those that act on what has the focus (a button, a
  // link, a form) count as the user's action.
  self->user_actions_.key_pressed(event->hardware_keycode, event->keyval);
  self->platform_.start_spell_checking();  // the user types: now it is worth its memory
  // Alt+Left and Alt+Right go back and forward first: the engine counts
  // every arrow as used (it scrolls, or could), so they would never come
  // back from the page. The page still has every other arrow.
  const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers == GDK_MOD1_MASK && (event->keyval == GDK_KEY_Left || event->keyval == GDK_KEY_Right) &&
      self->view_ && gtk_widget_has_focus(GTK_WIDGET(self->view_))) {
    g_action_group_activate_action(G_ACTION_GROUP(self->actions_.get()),
                                   event->keyval == GDK_KEY_Left ? "back" : "forward", nullptr);
    return TRUE;
  }
  // The page sees keys before the menu's accelerators: a web application's
  // own shortcuts and copy/paste in its fields must keep working. The web
  // view hands back what the page did not use, and only then do the
  // accelerators and the window's own key bindings get it.
  GtkWindow* window = GTK_WINDOW(widget);
  if (gtk_window_propagate_key_event(window, event)) return TRUE;
  if (gtk_window_activate_key(window, event)) return TRUE;
  gtk_bindings_activate_event(G_OBJECT(widget), event);
  return TRUE;
}

gboolean GtkWindowImpl::on_key_release(GtkWidget*, GdkEventKey* event, gpointer data) {
  static_cast<GtkWindowImpl*>(data)->user_actions_.key_released(event->hardware_keycode);
  return FALSE;
}

gboolean GtkWindowImpl::on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
  // Keys released elsewhere are never reported here.
  static_cast<GtkWindowImpl*>(data)->user_actions_.focus_lost();
  return FALSE;
}

gboolean GtkWindowImpl::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  self->fullscreen_ = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  self->maximized_ = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  if (!self->fullscreen_) {
    self->state_.maximized = self->maximized_;
    self->remember();
  }
  return FALSE;
}

gboolean GtkWindowImpl::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  // The shell may keep the window (hidden behind the tray's icon).
  return self->events_.close_requested && glib::guarded(false, [&] { return self->events_.close_requested(); });
}

void GtkWindowImpl::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  self->disconnect();
  // The shell may drop its last reference to this object in the callback.
  auto destroyed = std::move(self->events_.destroyed);
  if (destroyed) destroyed();
}

}  // namespace tessivo::shell::gtk
