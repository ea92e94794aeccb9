// The application: assembled from facilities and a set-up hook on a builder,
// built from the program's configuration, then run until its event loop ends.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/app_config.h"
#include "shell/core/facility.h"
#include "shell/policy/navigation.h"
#include "shell/core/platform.h"
#include "shell/result.h"
#include "shell/policy/service_origins.h"
#include "shell/core/window_session.h"

namespace tessivo::url {
class Url;
}

namespace tessivo::shell {

namespace detail {
struct AppState;
}

class App;
class Window;

// Runs once, on the main thread, when the event loop is ready.
using SetupHook = std::function<Result<void>(App& app)>;

// A cheap, copyable reference to the running application, for hooks and
// callbacks that outlive the call that gave it to them. It does not keep
// the application alive (facilities, which the application owns, hold one);
// the application lives until the program ends.
class AppHandle {
 public:
  const AppConfig& config() const;
  // The window with this label, if it is still open.
  std::optional<Window> window(std::string_view label) const;
  void exit(int status) const;
  // Sends an event to a page's callback channel; dropped when that page is gone.
  void emit(const Channel& channel, Json payload) const;
  // Hands an address to the desktop's default application, without waiting.
  void open_with_default_application(const std::string& address) const;
  // Whether `address`, which a launch brings, is one the program handed to
  // the desktop lately, coming back (see RecentHandOffs).
  bool hand_off_came_back(std::string_view address) const;
  // Where the program keeps what it remembers between runs.
  std::string state_folder() const;
  // The service's origins (its main and secondary ones): the pages that
  // count as the service's own.
  const ServiceOrigins& service_origins() const;
  // The file at `path` in the desktop's file manager.
  void show_in_folder(const std::string& path) const;
  // Adds one of the program's menus to every window's menu bar, or puts it
  // in place of the one with its id (see with_program_menu()).
  void set_program_menu(Menu menu) const;
  // Makes the desktop start the program at login (with the arguments given
  // to AppBuilder::start_at_login()), or no longer; true when it is so.
  bool set_start_at_login(bool on) const;
  // Starts the program again with `arguments` (see Platform::start_again).
  void start_again(const std::vector<std::string>& arguments) const;
  // Puts `item` (a program item, with an id) in the menu whose id is
  // `menu_id`, in its place if it is there already; `chosen` hears when the
  // user chooses it (a check item: the state it asks for). Without `item`
  // (nullopt), the item of that id goes.
  void set_menu_item(std::string_view menu_id, const std::string& item_id, std::optional<MenuItem> item,
                     std::function<void(std::optional<bool> checked)> chosen) const;
  // The desktop's word on the user's presence; null where it has none.
  Presence* presence() const;

 private:
  friend class App;
  friend class AppBuilder;
  friend class WindowBuilder;
  explicit AppHandle(const std::shared_ptr<detail::AppState>& state) : state_(state) {}
  std::shared_ptr<detail::AppState> state() const;
  std::weak_ptr<detail::AppState> state_;
};

// A reference to an open window; operations on a closed one do nothing.
class Window {
 public:
  const std::string& label() const { return label_; }
  void restore() const;
  // `activation_token`: what the desktop gave for a user's action elsewhere
  // (a notification's button), which lets the window take the focus.
  void focus(std::string_view activation_token = {}) const;
  // Unless it is the active window: asks for the user's attention until
  // it is activated.
  void request_attention() const;
  void close() const;
  // Loads `address` in the window, as a navigation of its own: the window's
  // navigation hook judges it like any other.
  void load(const url::Url& address) const;
  // The count or mark a dock shows on the program's launcher for the
  // window's page, and the tray icon's call for attention; cleared when the
  // page leaves the service, when the window goes and when the program ends.
  void set_badge(const Badge& badge) const;
  // Asks the user for a typed reply in a bar above the page; see
  // PlatformWindow::ask_for_reply.
  void ask_for_reply(const ReplyPrompt& prompt, std::function<void(std::optional<std::string>)> answered) const;
  // Asks `question` in a dialog over the window; see PlatformWindow::ask.
  void ask(const Question& question, std::function<void(std::optional<std::string>)> answered) const;
  // Asks `question` in the window's bar; see PlatformWindow::ask_in_bar.
  void ask_in_bar(const std::string& question, std::function<void(std::optional<bool> allowed)> answered) const;

 private:
  friend class AppHandle;
  friend class WindowBuilder;
  Window(std::string label, std::weak_ptr<detail::AppState> app) : label_(std::move(label)), app_(std::move(app)) {}
  // The window's session while the window and the application last.
  WindowSession* session(std::shared_ptr<detail::AppState>& held) const;
  std::string label_;
  std::weak_ptr<detail::AppState> app_;
};

class WindowBuilder {
 public:
  // `address` is the window's content, loaded as a remote address.
  WindowBuilder(const AppHandle& app, std::string label, const url::Url& address);
  WindowBuilder& title(std::string title);
  WindowBuilder& inner_size(double width, double height);
  WindowBuilder& min_inner_size(double width, double height);
  // Asked about every navigation of the window's web view, of the top page
  // and of embedded frames; see route_navigation() for what follows.
  WindowBuilder& on_navigation(NavigationHook hook);
  // A page that fails to load for a network reason (not an HTTP error, not a
  // cancelled navigation), or whose web process keeps dying, makes way for
  // the built-in offline page until the address answers again; the window
  // retries on its own (see OfflineFallback).
  WindowBuilder& offline_fallback(bool on);
  // The window opens at the size, state, place and zoom it had when it was
  // last used; the size given above is for the first time.
  WindowBuilder& remember_state(bool on);
  WindowBuilder& on_download(DownloadHook hook);
  // The window lives on behind the program's icon where the desktop has a
  // tray: closing it hides it, and the icon's menu brings it back or ends
  // the program.
  WindowBuilder& background(BackgroundOptions options);
  // Hears when the window becomes the one the user works in.
  WindowBuilder& on_active(std::function<void()> hook);
  Result<Window> build();

 private:
  AppHandle app_;
  SessionOptions options_;
};

class App {
 public:
  AppHandle handle() const { return AppHandle(state_); }
  // Runs the event loop: the set-up hook first, then events until the last
  // window closes or something asks the application to exit. Returns the
  // loop's exit status.
  int run();
  // After run(): the web engine's processes end; see Platform::end_engine.
  void end_engine();

 private:
  friend class AppBuilder;
  explicit App(std::shared_ptr<detail::AppState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::AppState> state_;
};

class AppBuilder {
 public:
  // `platform`: the window system and web engine the application runs on.
  explicit AppBuilder(std::unique_ptr<Platform> platform);
  ~AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;

  // Facilities start in the order in which they are registered. The
  // program reaches one of its own through the pointer it made, kept weak:
  // the application owns it, and the bridge reaches it by its name.
  AppBuilder& facility(std::shared_ptr<Facility> facility);
  AppBuilder& setup(SetupHook hook);
  // What the program is started with at login, when the user asks for it
  // (the menu's "start at login"): this program, with these arguments.
  AppBuilder& start_at_login(std::vector<std::string> arguments);
  // Hears the program's menu items chosen (see set_program_menu()): the
  // item's id, and the state a check item asks for.
  AppBuilder& on_menu_item(std::function<void(AppHandle app, const std::string& id, std::optional<bool> checked)> hook);

  // Starts the platform, initialises the facilities and returns the
  // application ready to run. Any failure comes back as the error; the
  // process is not stopped here.
  Result<App> build(AppConfig config);

 private:
  std::vector<std::shared_ptr<Facility>> facilities_;
  SetupHook setup_;
  std::vector<std::string> login_arguments_;
  std::function<void(AppHandle, const std::string&, std::optional<bool>)> menu_hook_;
  std::unique_ptr<Platform> platform_;
};

}  // namespace tessivo::shell
