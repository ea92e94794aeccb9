// A window of the GTK backend: the web view with the page's scripts and the
// bridge's handler, the menu bar, the keys and the window's actions, and the
// engine's events reported to the shell.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/frame_hand_off.h"
#include "shell/platform.h"

namespace tessivo::shell::gtk {

class GtkPlatform;

class GtkWindowImpl final : public PlatformWindow {
 public:
  GtkWindowImpl(GtkPlatform& platform, WindowEvents events) : platform_(platform), events_(std::move(events)) {}
  ~GtkWindowImpl() override;

  Result<void> create(const WindowOptions& options, WebKitWebContext* context);

  void restore() override;
  void focus(std::string_view activation_token) override;
  void close() override;
  void show_stand_in(const std::string& html, const std::string& address, const std::string& base) override;
  void reload() override;
  void minimize();

 private:
  static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
  static gboolean on_key_press(GtkWidget*, GdkEventKey*, gpointer);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer);
  static void on_destroy(GtkWidget*, gpointer);

  WebKitUserContentManager* make_content(const WindowOptions& options);
  NavigationAction decide(WebKitNavigationAction* action, bool new_window);
  void install_actions();
  void install_accelerators(const std::vector<Menu>& menu_bar);
  void editing_command(const char* command);
  void disconnect();

  GtkPlatform& platform_;
  WindowEvents events_;
  GtkWidget* window_ = nullptr;  // owned by GTK's list of toplevels
  WebKitWebView* view_ = nullptr;  // owned by the window
  WebKitUserContentManager* content_ = nullptr;  // owned by the web view
  std::optional<FrameHandOff> hand_off_;
  bool fullscreen_ = false;
  bool maximized_ = false;
};

}  // namespace tessivo::shell::gtk
