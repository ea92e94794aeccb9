// One window's life, from the moment the shell opens it to its end: what
// the shell keeps for it and how it answers each of its events
// (WindowEvents). The parts it holds (the download report, the dock's
// count, the tray) are small and know nothing of the toolkit.
//
// Nothing here is process-wide: everything a session touches comes through
// the application that owns it, so two sessions never collide.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/policy/background.h"
#include "shell/policy/navigation.h"
#include "shell/policy/offline_fallback.h"
#include "shell/policy/page_requests.h"
#include "shell/core/platform.h"

namespace tessivo::url {
class Url;
}

namespace tessivo::shell {

// Hears how downloads of a window's pages ended, a burst of them at a time
// (those that end within kDownloadBurst of the first), so that a page that
// downloads many files makes one notification, not many.
using DownloadHook = std::function<void(const std::vector<DownloadReport>& reports)>;
inline constexpr std::chrono::milliseconds kDownloadBurst{1000};
// The dock's count changes at most this often, whatever a page asks.
inline constexpr std::chrono::milliseconds kBadgeSpacing{250};

// How a window lives on behind the program's icon in the desktop's tray
// (BackgroundPolicy): the icon's name and menu, and what the program hears.
struct BackgroundOptions {
  std::string title;       // the icon's, the program's name
  std::string icon;        // a theme icon name
  std::string show_label;  // the menu's item that shows the window
  std::string quit_label;  // the one that ends the program
  // The window is not shown at start (a start at login).
  bool start_hidden = false;
  // The window was hidden: closed while a tray shows the program.
  std::function<void()> hidden;
};

// Downloads that ended, told together: the first starts a burst, and the
// hook hears all of it kDownloadBurst later.
class DownloadBurst {
 public:
  explicit DownloadBurst(DownloadHook hook) : hook_(std::move(hook)) {}
  void ended(const DownloadReport& report, Platform& platform);

 private:
  DownloadHook hook_;
  std::vector<DownloadReport> finished_;
  std::unique_ptr<PlatformTimer> end_;
};

// What the dock shows on the program's launcher for the window's page, and
// the tray's call for attention: a change at once, then at most one every
// kBadgeSpacing, the latest (a page that counts up in a loop would put
// thousands of signals a second on the session bus).
class DockCount {
 public:
  explicit DockCount(Platform& platform) : platform_(platform) {}
  void set(const Badge& badge);
  // At once, when the window or the program ends: a count left on the dock
  // would outlive what keeps it up to date.
  void clear_now();

 private:
  void send();

  Platform& platform_;
  Badge wanted_;
  Badge sent_;
  std::unique_ptr<PlatformTimer> spacing_;
};

// What a window session needs of the application that owns it.
class SessionHost {
 public:
  virtual Platform& platform() = 0;
  virtual const AppConfig& config() const = 0;
  virtual const ServiceOrigins& service() const = 0;
  // What the user answered to pages' requests, for this run.
  virtual PermissionMemory& permissions() = 0;
  // What the window's hook, then every facility, says of `address`.
  virtual NavigationVerdict verdict(const NavigationHook& hook, const url::Url& address) = 0;
  // Hands `address` to the desktop's default application.
  virtual void hand_off(const url::Url& address) = 0;
  // The window `label` committed a new page: the bridge and the
  // facilities drop what was the old page's.
  virtual void page_replaced(const std::string& label, std::string_view address) = 0;
  virtual void bridge_message(const std::string& label, std::string_view text,
                              std::function<void(std::string)> reply) = 0;
  // A window waits for the network: from now on every window hears when
  // it comes or goes (WindowSession::network_changed).
  virtual void wait_for_network() = 0;
  // The window `label` is gone: the application drops its session.
  virtual void window_destroyed(const std::string& label) = 0;

 protected:
  ~SessionHost() = default;
};

// What the shell says of a window when it opens it.
struct SessionOptions {
  WindowOptions window;
  NavigationHook hook;
  bool offline_fallback = false;
  DownloadHook download_hook;
  std::optional<BackgroundOptions> background;
  // The window became the one the user works in.
  std::function<void()> activated;
};

class WindowSession : public std::enable_shared_from_this<WindowSession> {
 public:
  // `app` owns the session and outlives it.
  WindowSession(SessionHost& app, SessionOptions options);
  ~WindowSession();
  WindowSession(const WindowSession&) = delete;
  WindowSession& operator=(const WindowSession&) = delete;

  // Opens the platform's window, its events bound to this session.
  Result<void> open();
  const std::string& label() const { return label_; }

  // What a Window handle asks.
  void restore();
  void focus(std::string_view activation_token);
  void request_attention();
  void close();
  void load(const url::Url& address);
  void set_badge(const Badge& badge);
  void ask_for_reply(const ReplyPrompt& prompt, std::function<void(std::optional<std::string>)> answered);
  void ask(const Question& question, std::function<void(std::optional<std::string>)> answered);
  void ask_in_bar(const std::string& question, std::function<void(std::optional<bool> allowed)> answered);
  // The program ends: what the session put on the desktop goes.
  void program_ends();
  // The network became reachable or not.
  void network_changed(bool available);

 private:
  WindowEvents events();

  // The window's events.
  NavigationAction decide_navigation(std::string_view text, const NavigationContext& context);
  void main_frame_blocked(std::string_view text, bool main_frame);
  void page_replaced(std::string_view address);
  void response_shown(std::string_view address, bool main_frame);
  bool load_failed(std::string_view address, LoadError error);
  PermissionAnswer decide_permission(PermissionKind kind, std::string_view address);
  void permission_answered(PermissionKind kind, std::string_view address, bool allowed);
  bool decide_download(std::string_view address, std::optional<NavigationContext> context, int running);
  bool close_requested();

  // Loads `address` once the engine has dropped the navigation it is
  // deciding or reporting; it meets the hook again.
  void load_later(std::string address);
  // Carries out what the offline fallback answered.
  void recover(OfflineFallback::Action action);
  // Carries out what the background policy answered.
  void background_step(BackgroundPolicy::Step step);
  // A window hidden behind the tray's icon is shown again before anything
  // brings it forward.
  void reveal();
  void start_background();

  SessionHost& app_;
  const std::string label_;
  SessionOptions options_;
  std::shared_ptr<PlatformWindow> window_;
  OfflineFallback fallback_;
  std::unique_ptr<PlatformTimer> retry_;
  std::unique_ptr<PlatformTimer> load_next_;
  ActionBudget hand_offs_;
  RecentNavigations recent_;
  DownloadGate downloads_;
  DownloadBurst burst_;
  DockCount dock_;
  PageFrames frames_;
  std::optional<BackgroundPolicy> background_;
  std::unique_ptr<PlatformTimer> tray_wait_;
};

}  // namespace tessivo::shell
