// A window of the GTK backend: the web view with the page's scripts and the
// bridge's handler, the menu bar, the keys and the window's actions, and the
// engine's events reported to the shell.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/glib/owned.h"
#include "shell/glib/timeout.h"
#include "shell/gtk/downloads.h"
#include "shell/gtk/find_bar.h"
#include "shell/gtk/frame_hand_off.h"
#include "shell/gtk/permission_bar.h"
#include "shell/gtk/reply_bar.h"
#include "shell/gtk/user_actions.h"
#include "shell/gtk/window_memory.h"
#include "shell/core/platform.h"
#include "shell/policy/window_state.h"

namespace tessivo::shell::gtk {

class GtkPlatform;

class GtkWindowImpl final : public PlatformWindow {
 public:
  GtkWindowImpl(GtkPlatform& platform, WindowEvents events) : platform_(platform), events_(std::move(events)) {}
  ~GtkWindowImpl() override;

  Result<void> create(const WindowOptions& options, WebKitWebContext* context);

  void restore() override;
  void focus(std::string_view activation_token) override;
  void request_attention() override;
  void close() override;
  void hide() override;
  void show(bool minimized) override;
  void show_stand_in(const std::string& html, const std::string& address, const std::string& base) override;
  void reload() override;
  void load(const std::string& address) override;
  void ask_for_reply(const ReplyPrompt& prompt, std::function<void(std::optional<std::string>)> answered) override;
  void ask(const Question& question, std::function<void(std::optional<std::string>)> answered) override;
  void ask_in_bar(const std::string& question, std::function<void(std::optional<bool> allowed)> answered) override;
  void minimize();
  // The platform's menu bar changed (its model already shows it).
  void menu_changed();
  // Whether one of the bar's menus is open now.
  bool menu_open() const;
  // The active window, as the desktop has it.
  bool active() const;
  bool owns(WebKitWebView* view) const { return view && view == view_; }
  void start_download(WebKitDownload* download);

 private:
  static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest*, gpointer);
  static gboolean on_engine_notification(WebKitWebView*, WebKitNotification*, gpointer);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
  static gboolean on_key_press(GtkWidget*, GdkEventKey*, gpointer);
  static gboolean on_key_release(GtkWidget*, GdkEventKey*, gpointer);
  static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer);
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer);
  static gboolean on_scroll(GtkWidget*, GdkEventScroll*, gpointer);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer);
  static void on_active_changed(GObject*, GParamSpec*, gpointer);
  static GdkFilterReturn on_root_event(GdkXEvent*, GdkEvent*, gpointer);
  static void on_history_changed(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer);
  static void on_destroy(GtkWidget*, gpointer);

  WebKitUserContentManager* make_content(const WindowOptions& options);
  NavigationAction decide(WebKitNavigationAction* action, bool new_window);
  void only_as_download(std::string address);
  // window.cpp
  void disconnect();
  void restore_state(const WindowOptions& options, int menubar_height);
  void remember();
  // window_actions.cpp
  void install_actions();
  void install_accelerators(const std::vector<Menu>& menu_bar);
  void editing_command(const char* command);
  void set_zoom(double zoom);
  // The bars above the page, made when first needed: a window that never
  // finds, downloads or asks pays nothing for them.
  FindBar& find_bar();
  PermissionBar& permission_bar();
  ReplyBar& reply_bar();
  Downloads& downloads();
  void open_link_as_asked(const std::string& address);
  void download_as_asked(const std::string& address);
  void update_history_actions();
  void print();
  void test_log(const std::string& line) const;
  // window_attention.cpp
  void decide_attention();
  void mark_for_attention(int retries);
  std::optional<bool> window_manager_shows_attention() const;
  void attention_given();
  void follow_desktop_focus();
  void stop_following_desktop_focus();
  void desktop_focus_changed();
  void follow_for_tests(GtkWidget* menubar);

  GtkPlatform& platform_;
  WindowEvents events_;
  GtkWidget* window_ = nullptr;  // owned by GTK's list of toplevels
  GtkWidget* menubar_ = nullptr;  // the window's
  WebKitWebView* view_ = nullptr;  // owned by the window
  WebKitUserContentManager* content_ = nullptr;  // owned by the web view
  std::optional<FrameHandOff> hand_off_;
  GtkWidget* bars_ = nullptr;  // the box above the page that holds them; owned by the window
  std::unique_ptr<FindBar> find_bar_;
  std::unique_ptr<PermissionBar> permission_bar_;
  std::unique_ptr<ReplyBar> reply_bar_;
  std::unique_ptr<Downloads> downloads_;
  GtkWidget* question_ = nullptr;  // the dialog open over the window; owned by GTK's list of toplevels
  glib::Owned<GSimpleActionGroup> actions_;
  std::optional<WindowMemory> memory_;
  glib::Timeout attention_;
  glib::Timeout attention_check_;
  // When a focus request was last made: the desktop's answer to it takes a moment.
  std::chrono::steady_clock::time_point focus_asked_{};
  bool follows_desktop_focus_ = false;
  WindowState state_;  // as it will be saved: the size is the last one not maximised
  bool fullscreen_ = false;
  bool maximized_ = false;
  // Where the window was when it was hidden: a window manager may place a
  // window that comes back anew.
  std::optional<std::pair<int, int>> hidden_at_;
  // The user's clicks and key presses so far: a gesture's navigations are
  // told which one they came from.
  UserActions user_actions_;
  // What the user last asked to download from the context menu.
  std::optional<std::pair<std::string, NavigationContext>> asked_download_;
  // The page's address since it was committed; the view's own moves to a
  // new navigation's address before that one commits.
  std::string committed_uri_;
  // Addresses let through only to be downloaded, newest last.
  static constexpr std::size_t kOnlyAsDownloadKept = 16;
  std::deque<std::string> only_as_download_;
};

}  // namespace tessivo::shell::gtk
