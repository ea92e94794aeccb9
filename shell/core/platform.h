// The seam between the shell's logic and a windowing toolkit with a web
// engine. The shell decides (which window, which navigation goes on, what
// stands in for a page that cannot be shown, in what order things start); a
// platform only reports what happened and carries the decisions out. The
// program picks the backend and hands it to the application builder.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/core/app_config.h"
#include "shell/policy/menu.h"
#include "shell/policy/navigation.h"
#include "shell/policy/offline_fallback.h"
#include "shell/policy/page_requests.h"
#include "shell/result.h"

namespace tessivo::shell {

struct LogicalSize {
  double width = 0;
  double height = 0;
};

// A download of the window's pages that ended, other than by the user
// cancelling it.
struct DownloadReport {
  bool complete = false;
  std::string name;  // the file's name
  std::string path;  // where it is, when complete
};

// What a platform window reports back to the shell. Called on the main thread.
struct WindowEvents {
  // The web view wants to navigate to this address (as the engine wrote it).
  // Never answers HandOff: the shell has handed the address over itself.
  std::function<NavigationAction(std::string_view address, const NavigationContext& context)> decide_navigation;
  // A navigation answered BlockAndReportIfMainFrame turned out to be the
  // main frame's, and was blocked (`main_frame`); or it could not be
  // blocked, and was refused in whatever frame it was for (not `main_frame`).
  std::function<void(std::string_view address, bool main_frame)> main_frame_blocked;
  // A new page was committed in the web view, at `address`.
  std::function<void(std::string_view address)> page_replaced;
  // A response is about to be shown as a document of `address`: the main
  // frame's (`main_frame`) or an embedded frame's. A main frame's that
  // comes to nothing fails to load (load_failed) or is blocked.
  std::function<void(std::string_view address, bool main_frame)> response_shown;
  // The main frame's load of `address` failed. True when the shell put
  // something in its place, so that the engine shows no error page of its own.
  std::function<bool(std::string_view address, LoadError error)> load_failed;
  // The web process died, not at the shell's request, while showing `address`.
  std::function<void(std::string_view address)> web_process_died;
  // The page, whose committed address is `address`, asks for a device or a
  // fact: answer now, or ask the user (the window's bar) and report the answer.
  std::function<PermissionAnswer(PermissionKind kind, std::string_view address)> decide_permission;
  std::function<void(PermissionKind kind, std::string_view address, bool allowed)> permission_answered;
  // May a download of `address` start, with `running` others under way?
  // `context`: the user's action behind it when the platform knows it (a
  // menu item); otherwise the shell traces it back to the navigation that
  // started it.
  std::function<bool(std::string_view address, std::optional<NavigationContext> context, int running)>
      decide_download;
  std::function<void(const DownloadReport& report)> download_done;
  // The user asked to close the window (its close button, the menu, a key).
  // True when the shell took care of it (it hid the window); false lets the
  // window close.
  std::function<bool()> close_requested;
  // A message from the bridge's end in the top-level page, and the way to
  // answer it (now or later, on the main thread).
  std::function<void(std::string_view text, std::function<void(std::string)> reply)> bridge_message;
  std::function<void()> destroyed;
  // The window became the one the user works in (it took the focus).
  std::function<void()> activated;
};

// A question for a typed reply, in a bar above the page: a notification's
// reply for a desktop whose notifications take none themselves.
struct ReplyPrompt {
  std::string title;  // the notification's
  std::string body;
  std::string placeholder;
  std::string submit;  // the button's label
};

// A question in a dialog of the window's own: a confirmation, or a line to
// type. Texts in the user's language.
struct Question {
  std::string title;
  std::string text;
  std::string accept;  // the button that says yes
  // The button is marked as one that destroys something.
  bool destructive = false;
  // A line to type, checked as the user types: why it cannot be sent, or
  // nothing. Without it, the question is a confirmation.
  std::function<std::optional<std::string>(std::string_view typed)> check;
  std::string placeholder;
};

struct WindowOptions {
  std::string label;
  std::string url;  // loaded as a remote address
  std::string title;
  LogicalSize inner_size;  // the web view's own area, menu bar excluded
  std::optional<LogicalSize> min_inner_size;
  // The window comes back as it was last time (size, maximised, place, zoom).
  bool remember_state = false;
  // Run at document start in the top-level page, in this order, before the
  // page's own scripts.
  std::vector<std::string> page_scripts;
  // The bridge's own end, run in a script world of its own (kBridgeWorld)
  // where it alone can post messages to the native side.
  std::string bridge_script;
  // Not shown when made: the page loads and runs, and the window is shown
  // later (or never).
  bool hidden = false;
};

inline constexpr const char* kBridgeWorld = "tessivo-bridge";
inline constexpr const char* kBridgeHandler = "tessivo";

class PlatformWindow {
 public:
  virtual ~PlatformWindow() = default;
  virtual void restore() = 0;   // out of the minimised state
  // Key window, in front, application to the front.
  virtual void focus(std::string_view activation_token) = 0;
  // Unless the window is the active one: marked as wanting the user's
  // attention (the task bar shows it) until it is activated.
  virtual void request_attention() = 0;
  virtual void close() = 0;
  // Off the screen, its page still running; show() brings it back as it was
  // (size, place, page), minimised or not.
  virtual void hide() = 0;
  virtual void show(bool minimized) = 0;
  // Shows `html` as the content of `address`, taking no entry of its own in
  // the back history; addresses in it resolve against `base`.
  virtual void show_stand_in(const std::string& html, const std::string& address, const std::string& base) = 0;
  // Loads the current address again.
  virtual void reload() = 0;
  // Loads `address` in the window, as a navigation of its own.
  virtual void load(const std::string& address) = 0;
  // Asks the user for a typed reply (one question at a time: a new one
  // takes the place of the one before, which is answered with nothing).
  // `answered` gets the text sent, or nothing when the user cancels or the
  // page goes.
  virtual void ask_for_reply(const ReplyPrompt& prompt, std::function<void(std::optional<std::string>)> answered) {
    (void)prompt;
    answered(std::nullopt);
  }
  // Asks `question` in a dialog over the window. `answered` gets the line
  // typed (empty for a confirmation), or nothing when the user declines;
  // a question still open when a new one comes is declined.
  virtual void ask(const Question& question, std::function<void(std::optional<std::string>)> answered) {
    (void)question;
    answered(std::nullopt);
  }
  // Asks `question` in the bar above the page, as a page's request for a
  // device is asked ("Allow", "Deny"; closing the bar denies). `answered`
  // gets the user's answer, or nothing when the question went unanswered
  // (the page went first).
  virtual void ask_in_bar(const std::string& question, std::function<void(std::optional<bool> allowed)> answered) {
    (void)question;
    answered(std::nullopt);
  }
};

// The program's icon in the desktop's tray, and its menu.
struct TrayOptions {
  std::string id;     // the program's identifier
  std::string title;  // its name
  std::string icon;   // a theme icon name
  // In order: each item's id and label (in the user's language, '_' before
  // a mnemonic). The first is what a host runs for a click on the icon
  // itself where it can.
  std::vector<std::pair<std::string, std::string>> items;
};

// What a dock shows on the program's launcher: a count, or a mark without
// a number, or nothing.
struct Badge {
  std::optional<std::uint64_t> count;  // shown when above zero
  bool flag = false;
  bool operator==(const Badge&) const = default;
};

// What the platform reports of the application as a whole, on the main
// thread.
struct PlatformEvents {
  // The user turned the menu's "start at login" on or off: true when it is
  // now as asked (the shell carried it out).
  std::function<bool(bool on)> start_at_login;
  // The user chose the program's menu item `id`; a check item says the
  // state it asks for.
  std::function<void(const std::string& id, std::optional<bool> checked)> menu_item;
};

// The desktop's services, one small interface each. A platform or a desktop
// without one has none (Platform answers null), and the shell does without.

// The program's icon in the desktop's tray, and its menu.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // From now on, `changed` hears on the main thread whenever a tray that
  // can show the program's icon appears or goes.
  virtual void watch(std::function<void(bool available)> changed) = 0;
  // Puts the icon in the tray (from now on, whenever one is there);
  // `chosen` gets the id of the menu item the user chose.
  virtual void show(const TrayOptions& options, std::function<void(std::string_view item)> chosen) = 0;
  // The icon asks for the user's attention (unread messages), or no longer.
  virtual void set_attention(bool attention) = 0;
};

// The count or mark docks show on the program's launcher.
class Dock {
 public:
  virtual ~Dock() = default;
  // Also after the event loop ended: the program's last word goes out
  // before it does.
  virtual void set_badge(const Badge& badge) = 0;
};

// Starting the program with the user's session.
class LoginStart {
 public:
  virtual ~LoginStart() = default;
  // Whether the desktop starts this program at login (an entry it reads,
  // whoever made it).
  virtual bool enabled() = 0;
  // Makes the desktop start this program with `arguments` at login, or no
  // longer.
  virtual Result<void> set(bool on, const std::vector<std::string>& arguments) = 0;
};

// The user's presence as the desktop knows it: how long since they last used
// the keyboard or the pointer, and whether the screen is locked. What leaves
// here is the two states, never the time itself.
class Presence {
 public:
  virtual ~Presence() = default;
  // A watch for one threshold; dropping it ends it.
  class Watch {
   public:
    virtual ~Watch() = default;
  };
  // From now on, on the main thread: `user` says whether the user has gone
  // `threshold` without acting, once the desktop answered, then at each
  // change; `screen` says, for each source of the lock state that answers
  // (`source` names it), whether the screen is locked, at first and at each
  // change. A desktop that says nothing reports nothing.
  virtual std::unique_ptr<Watch> watch(std::chrono::milliseconds threshold, std::function<void(bool idle)> user,
                                       std::function<void(std::string_view source, bool locked)> screen) = 0;
};

// The spelling checker of text fields.
class Spelling {
 public:
  virtual ~Spelling() = default;
  // The dictionaries installed on the system, by their tags ("fr",
  // "en_US"), heard later on the main thread: listing them loads the
  // spelling library's back ends.
  virtual void list(std::function<void(std::vector<std::string> tags)> installed) = 0;
  // The languages text fields are checked in, from now on (none: no
  // checking). The dictionaries are still loaded only once the user types.
  virtual void use(const std::vector<std::string>& tags) = 0;
};

// A timer that has not fired yet; dropping it cancels it.
class PlatformTimer {
 public:
  virtual ~PlatformTimer() = default;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Starts the toolkit and the web engine: the display connection, the
  // engine's data folders, the standard menu. Fails when, for instance,
  // there is no display.
  virtual Result<void> start(const AppConfig& config, const std::vector<Menu>& menu_bar, PlatformEvents events) = 0;

  // Creates the window with its web view. The page starts loading before the
  // window is shown: the network and the web process get going while the
  // toolkit is still laying out.
  virtual Result<std::shared_ptr<PlatformWindow>> open_window(const WindowOptions& options, WindowEvents events) = 0;

  // Hands an address to the desktop's default application for its scheme,
  // without waiting; the outcome is not reported.
  virtual void open_uri(const std::string& uri) = 0;

  // Shows the file at `path` selected in the desktop's file manager, or at
  // least its folder; the outcome is not reported.
  virtual void show_in_folder(const std::string& path) = 0;

  // Runs `due` once, on the main thread, after `delay`.
  virtual std::unique_ptr<PlatformTimer> start_timer(std::chrono::milliseconds delay, std::function<void()> due) = 0;

  // From now on, calls `changed` on the main thread whenever the network
  // becomes reachable or unreachable. Asked for only once something waits
  // for the network, so that a start that never needs it pays nothing.
  virtual void watch_network(std::function<void(bool available)> changed) = 0;

  // The folder where the program keeps what it remembers between runs,
  // made when missing.
  virtual std::string state_folder() = 0;

  // The menu bar from now on, in every window.
  virtual void set_menu_bar(const std::vector<Menu>& menu_bar) = 0;

  // Starts this program again, with `arguments`, as the desktop starts an
  // application (what it needs to bring its window forward included),
  // without waiting; the outcome is not reported.
  virtual void start_again(const std::vector<std::string>& arguments) = 0;

  // The desktop's services; null where there is none.
  virtual TrayIcon* tray() { return nullptr; }
  virtual Dock* dock() { return nullptr; }
  virtual LoginStart* login_start() { return nullptr; }
  virtual Spelling* spelling() { return nullptr; }
  virtual Presence* presence() { return nullptr; }

  // Runs the event loop until quit(); `ready` runs once, first thing.
  virtual int run(std::function<void()> ready) = 0;
  virtual void quit(int status) = 0;

  // Once the loop has ended: the web engine's own processes end, and this
  // returns when they are gone (a few seconds at most; the slow are
  // stopped). Nothing of theirs writes to the program's folders afterwards.
  virtual void end_engine() {}
};

}  // namespace tessivo::shell
