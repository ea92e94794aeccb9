/*
 * Runs an application: AppBuilder assembles the shared state, App::run opens the declared windows
 * inside the platform's loop, and WindowBuilder wires a window's events to the bridge, the
 * facilities and the window's own policies. Platform callbacks find the state through weak
 * pointers and look the window up by label when they fire, so a late one finds nothing and stops.
 * The policies answer with actions that AppState carries out, often through timers kept in the
 * window's record. Configuration, platform and bridge must be in place before facilities
 * initialise, and facilities before windows are built, since their page scripts go into the
 * windows.
 */
#include "shell/app.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "shell/background.h"
#include "shell/bridge/bridge.h"
#include "shell/fatal.h"
#include "shell/opener_facility.h"
#include "shell/scripts/scripts.h"
#include "shell/url/url.h"

namespace tessivo::shell {

namespace detail {

// A window the shell opened, and what it keeps for it.
struct WindowRecord {
  // Shared so that a caller can keep the window alive while its record is being erased, as
  // Window::close does.
  std::shared_ptr<PlatformWindow> window;
  NavigationHook hook;
  OfflineFallback fallback;
  std::unique_ptr<PlatformTimer> retry;
  ActionBudget hand_offs;
  std::unique_ptr<PlatformTimer> load_next;  // an address to load once the engine is done deciding
  // Filled when navigations are decided, read when a download arrives without its context.
  RecentNavigations recent;
  DownloadGate downloads;
  DownloadHook download_hook;
  std::vector<DownloadReport> finished;  // downloads of the burst under way
  std::unique_ptr<PlatformTimer> burst_end;
  // Empty until the first page is committed, and "null" when that page's address does not parse.
  std::string committed_origin;  // of the page the main frame shows
  // Stays set until the next page replaces this one, even if the foreign frame has gone by then.
  bool foreign_frames = false;   // it holds a frame of another origin
  std::optional<BackgroundPolicy> background;  // when it lives on behind a tray icon
  std::function<void()> hidden;                // the program hears that it hid
  std::unique_ptr<PlatformTimer> tray_wait;
};

struct AppState : std::enable_shared_from_this<AppState> {
  AppConfig config;
  std::vector<std::unique_ptr<Facility>> facilities;
  std::unique_ptr<Platform> platform;
  SetupHook setup;
  std::map<std::string, WindowRecord, std::less<>> windows;
  std::unique_ptr<Bridge> bridge;
  bool watching_network = false;
  // What the user answered to pages' requests, for this run.
  std::optional<PermissionMemory> permissions;
  // The service's two origins, serialised.
  std::vector<std::string> service_origins;
  // The two differ while a change waits for the spacing timer; AppHandle::set_badge writes the
  // first, send_badge copies it to the second.
  Badge badge;       // what the page asked for last
  Badge badge_sent;  // what the desktop shows
  std::unique_ptr<PlatformTimer> badge_spacing;

  // Sends the latest badge and starts the spacing timer, which calls back here. If a page asks for
  // 1, 2 and 3 in quick succession, 1 goes out at once, 2 is overwritten while the timer runs, and
  // 3 goes out when it fires.
  void send_badge() {
    // Nothing new ends the chain: no timer is started, so the next change is sent without waiting.
    if (badge == badge_sent) return;
    badge_sent = badge;
    platform->set_badge(badge);
    platform->set_tray_attention(badge.flag || badge.count.value_or(0) > 0);
    std::weak_ptr<AppState> weak = weak_from_this();
    badge_spacing = platform->start_timer(kBadgeSpacing, [weak] {
      auto self = weak.lock();
      if (!self) return;
      // set_badge takes a timer that is still set to mean a send is coming; left in place here, it
      // would hold back later badges once send_badge has nothing to send.
      self->badge_spacing.reset();  // spent
      self->send_badge();
    });
  }

  Facility* facility(std::string_view name) {
    for (auto& f : facilities)
      if (f->name() == name) return f.get();
    return nullptr;
  }

  // Null when no such window exists. The pointer stays good while other windows come and go, as
  // map entries do not move, but not past the erasure of this one.
  WindowRecord* record(std::string_view label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : &it->second;
  }

  // What the window's hook, then every facility, says of `address`.
  NavigationVerdict verdict(const WindowRecord& window, const url::Url& address) {
    // A window without a hook allows the address. Facilities can only turn Allow into Refuse;
    // Upgrade, HandOff and Refuse from the hook are returned without asking them.
    NavigationVerdict verdict = window.hook ? window.hook(address) : NavigationVerdict::Allow;
    if (verdict == NavigationVerdict::Allow)
      for (auto& f : facilities)
        if (!f->allows_navigation(address)) return NavigationVerdict::Refuse;
    return verdict;
  }

  // Loads `address` in the window once the engine has dropped the
  // navigation it is deciding or reporting; it meets the hook again.
  void load_later(const std::shared_ptr<AppState>& self, const std::string& label, std::string address) {
    WindowRecord* r = record(label);
    if (!r) return;
    std::weak_ptr<AppState> weak = self;
    // The zero delay puts the load on a later turn of the loop. The record has room for one such
    // timer, so a second request takes the first one's place.
    r->load_next = platform->start_timer(std::chrono::milliseconds(0), [weak, label, address = std::move(address)] {
      auto app = weak.lock();
      if (auto* due = app ? app->record(label) : nullptr) {
        due->load_next.reset();
        due->window->load(address);
      }
    });
  }

  // Addresses leave through the opener facility, which takes only the
  // schemes it knows; without it nothing leaves.
  void hand_off(const url::Url& address) {
    // The cast gives null both when no facility has that name and when the one that has it is of
    // another type.
    if (auto* opener = dynamic_cast<OpenerFacility*>(facility(OpenerFacility::kName))) opener->open_url(address);
  }

  // Carries out what a window's offline fallback answered.
  void recover(const std::shared_ptr<AppState>& self, const std::string& label, OfflineFallback::Action action) {
    WindowRecord* r = record(label);
    // Nothing leaves a running retry timer alone; the other actions drop it first, so that an old
    // retry does not fire on top of the new step.
    if (!r || action.kind == OfflineFallback::Action::Kind::Nothing) return;
    r->retry.reset();
    if (action.kind == OfflineFallback::Action::Kind::Reload) return r->window->reload();

    auto page = config.assets.resolve("/");
    if (!page) return;
    r->window->show_stand_in(*page, action.address, std::string(kOwnOrigin) + "/");
    std::weak_ptr<AppState> weak = self;
    // The retry asks the fallback what to do next and feeds the answer back in here, so failed
    // attempts keep going round until the fallback answers with something that sets no timer.
    r->retry = platform->start_timer(action.retry_in, [weak, label] {
      auto app = weak.lock();
      WindowRecord* due = app ? app->record(label) : nullptr;
      if (!due) return;
      due->retry.reset();  // spent
      app->recover(app, label, due->fallback.retry_due());
    });
    if (!watching_network) {
      watching_network = true;
      platform->watch_network([weak](bool available) {
        auto app = weak.lock();
        if (!app) return;
        for (auto& [label, window] : app->windows) app->recover(app, label, window.fallback.network_changed(available));
      });
    }
  }

  // Carries out what a window's background policy answered.
  void background_step(const std::string& label, BackgroundPolicy::Step step) {
    WindowRecord* r = record(label);
    if (!r) return;
    switch (step) {
      case BackgroundPolicy::Step::Hide:
        // Hidden before the program is told, so its callback already finds the window out of
        // sight.
        r->window->hide();
        if (r->hidden) r->hidden();
        break;
      case BackgroundPolicy::Step::ShowMinimized:
        r->window->show(true);
        break;
      // Closing is not done here: close_requested returns false for this step, which leaves the
      // close to go ahead.
      case BackgroundPolicy::Step::Close:
      case BackgroundPolicy::Step::Nothing:
        break;
    }
  }

  // A window hidden behind the tray icon is shown again before anything
  // brings it forward.
  void reveal(WindowRecord& r) {
    // Does nothing for a window without a background policy or one that is already showing. The
    // policy is told first, so its idea of the window matches before the window is shown.
    if (!r.background || !r.background->hidden()) return;
    r.background->shown();
    r.window->show(false);
  }

  // The bridge lets go of the web view first. The record is gone before the facilities hear, so a
  // facility that asks for this window by label finds none. A window hidden behind the tray still
  // has its record and keeps the application running.
  void window_destroyed(const std::string& label) {
    bridge->webview_destroyed(label);
    windows.erase(label);
    for (auto& f : facilities) f->window_destroyed(label);
    // The application lives as long as it shows something.
    if (windows.empty()) platform->quit(0);
  }
};

}  // namespace detail

// What a facility gets when it overrides nothing: initialising succeeds, commands are rejected as
// not found, navigation is not objected to, and window events are ignored.
Result<void> Facility::initialise(AppHandle) { return {}; }
void Facility::invoke(Invocation invocation) { invocation.reject(not_found_text(invocation.command())); }
bool Facility::allows_navigation(const url::Url&) { return true; }
void Facility::page_replaced(std::string_view, std::string_view) {}
void Facility::window_destroyed(std::string_view) {}

// Returns a strong reference, so the state cannot disappear in the middle of the call that asked
// for it.
std::shared_ptr<detail::AppState> AppHandle::state() const {
  auto state = state_.lock();
  // A handle outliving its application is a programming error.
  if (!state) std::abort();
  return state;
}

const AppConfig& AppHandle::config() const { return state()->config; }

std::optional<Window> AppHandle::window(std::string_view label) const {
  auto s = state();
  auto it = s->windows.find(label);
  if (it == s->windows.end()) return std::nullopt;
  // The result carries a label, not the record, and its methods look the window up anew; on a
  // window that has since closed they do nothing.
  return Window(it->first, s);
}

void AppHandle::exit(int status) const { state()->platform->quit(status); }

void AppHandle::emit(const Channel& channel, Json payload) const { state()->bridge->emit(channel, std::move(payload)); }

void AppHandle::open_with_default_application(const std::string& address) const {
  state()->platform->open_uri(address);
}

void AppHandle::show_in_folder(const std::string& path) const { state()->platform->show_in_folder(path); }

void AppHandle::set_badge(const Badge& badge) const {
  auto s = state();
  // Compared with what was asked last, not with what is shown. If 5 is shown and a page asks for 6
  // and then 5 within the spacing, the timer finds both equal and sends nothing.
  if (s->badge == badge) return;
  s->badge = badge;
  // A page that counts up in a loop would put thousands of signals a second
  // on the session bus: one now, then at most one every kBadgeSpacing, the
  // latest.
  if (s->badge_spacing) return;
  s->send_badge();
}

std::string AppHandle::state_folder() const { return state()->platform->state_folder(); }

const std::vector<std::string>& AppHandle::service_origins() const { return state()->service_origins; }

Facility* AppHandle::facility(std::string_view name) const { return state()->facility(name); }

namespace {
// The lock is handed out through `held` because the record belongs to the application: the caller
// must keep it for as long as it uses the pointer.
detail::WindowRecord* find_window(const std::weak_ptr<detail::AppState>& app, std::string_view label,
                                  std::shared_ptr<detail::AppState>& held) {
  held = app.lock();
  return held ? held->record(label) : nullptr;
}
}  // namespace

// Revealed first, so that a window hidden behind the tray icon is showing, and its policy knows
// it, before it is restored.
void Window::restore() const {
  std::shared_ptr<detail::AppState> app;
  if (auto* r = find_window(app_, label_, app)) {
    app->reveal(*r);
    r->window->restore();
  }
}
void Window::focus(std::string_view activation_token) const {
  std::shared_ptr<detail::AppState> app;
  if (auto* r = find_window(app_, label_, app)) {
    app->reveal(*r);
    r->window->focus(activation_token);
  }
}
void Window::request_attention() const {
  std::shared_ptr<detail::AppState> app;
  if (auto* r = find_window(app_, label_, app)) r->window->request_attention();
}
void Window::close() const {
  std::shared_ptr<detail::AppState> app;
  // Held: closing may drop the window's record.
  if (auto* r = find_window(app_, label_, app)) std::shared_ptr<PlatformWindow>(r->window)->close();
}
void Window::load(const url::Url& address) const {
  std::shared_ptr<detail::AppState> app;
  if (auto* r = find_window(app_, label_, app)) r->window->load(address.href());
}

WindowBuilder::WindowBuilder(const AppHandle& app, std::string label, const url::Url& address) : app_(app) {
  options_.label = std::move(label);
  options_.url = address.href();
}

WindowBuilder& WindowBuilder::title(std::string title) {
  options_.title = std::move(title);
  return *this;
}

WindowBuilder& WindowBuilder::inner_size(double width, double height) {
  options_.inner_size = {width, height};
  return *this;
}

WindowBuilder& WindowBuilder::min_inner_size(double width, double height) {
  options_.min_inner_size = LogicalSize{width, height};
  return *this;
}

WindowBuilder& WindowBuilder::on_navigation(NavigationHook hook) {
  hook_ = std::move(hook);
  return *this;
}

WindowBuilder& WindowBuilder::on_download(DownloadHook hook) {
  download_hook_ = std::move(hook);
  return *this;
}

WindowBuilder& WindowBuilder::remember_state(bool on) {
  options_.remember_state = on;
  return *this;
}

WindowBuilder& WindowBuilder::background(BackgroundOptions options) {
  background_ = std::move(options);
  return *this;
}

WindowBuilder& WindowBuilder::offline_fallback(bool on) {
  offline_fallback_ = on;
  return *this;
}

// Collects the scripts, wires the events, opens the platform window and then records it. The hooks
// are moved out and the scripts are appended to the options, so a builder serves for one
// successful or failed opening, not for two.
Result<Window> WindowBuilder::build() {
  auto owner = app_.state();
  auto& state = *owner;
  // Checked before anything opens: the emplace further down would not replace an existing record,
  // and the new window would be left without one.
  if (state.windows.contains(options_.label)) return fail("a window labelled \"" + options_.label + "\" already exists");
  // The bridge's page side first, then the global API object, then what
  // the facilities add: each may build on the ones before it.
  options_.bridge_script = scripts::kBridge;
  options_.page_scripts.emplace_back(scripts::kInternals);
  if (state.config.app.inject_global_api)
    for (auto script : state.config.global_api_scripts) options_.page_scripts.emplace_back(script);
  for (auto& f : state.facilities)
    if (auto script = f->page_script(); !script.empty()) options_.page_scripts.push_back(std::move(script));

  // Weak, because the state owns the platform and the windows that are given these callbacks; a
  // strong reference among them would keep the state alive in a circle.
  std::weak_ptr<detail::AppState> weak = owner;
  const std::string label = options_.label;
  // The window's record, while the application and the window last.
  auto window_of = [weak, label](std::shared_ptr<detail::AppState>& app) -> detail::WindowRecord* {
    // `app` belongs to the caller, whose copy keeps the record's owner alive while the event is
    // handled.
    app = weak.lock();
    return app ? app->record(label) : nullptr;
  };
  WindowEvents events;
  events.decide_navigation = [window_of, label](std::string_view text, const NavigationContext& context) {
    std::shared_ptr<detail::AppState> app;
    auto* window = window_of(app);
    if (!window) return NavigationAction::Ignore;
    auto address = url::Url::parse(text);
    // What does not parse cannot be judged; the engine decides what to do
    // with it. A new window is never opened for it.
    if (!address) return context.new_window ? NavigationAction::Ignore : NavigationAction::Load;
    const auto now = RecentNavigations::Clock::now();
    // Noted before the verdict, so that a navigation that turns into a download can still be
    // matched to its context in decide_download.
    window->recent.add(std::string(text), context, now);
    const NavigationVerdict verdict = app->verdict(*window, *address);
    auto action = route_navigation(verdict, context);
    // A user's click that wanted a new window for an address to be upgraded loads its secure form
    // in this window instead, on a later turn.
    if (verdict == NavigationVerdict::Upgrade && context.new_window && context.user_gesture)
      app->load_later(app, label, secure_form(*address));
    // A file the service's page made (a blob: of its origin) or wrote out
    // (data:) never shows as a page, but may be downloaded.
    if (verdict == NavigationVerdict::Refuse && !context.new_window &&
        (address->scheme() == "data" ||
         (address->scheme() == "blob" && std::find(app->service_origins.begin(), app->service_origins.end(),
                                                   address->origin()) != app->service_origins.end())))
      return NavigationAction::LoadOnlyAsDownload;
    // The engine is told to ignore the address whether or not the budget lets it go out, so one
    // over budget is simply dropped.
    if (action == NavigationAction::HandOff) {
      if (window->hand_offs.asked(context.user_action, now)) app->hand_off(*address);
      return NavigationAction::Ignore;
    }
    return action;
  };
  events.main_frame_blocked = [window_of, label](std::string_view text, bool main_frame) {
    std::shared_ptr<detail::AppState> app;
    auto* window = window_of(app);
    auto address = url::Url::parse(text);
    // Without a window there is no hook or budget to ask, and an address that does not parse
    // cannot be judged again.
    if (!window || !address) return;
    // Decided again: what was blocked to be handed over, or to be loaded
    // over https, only if it is the main frame's own navigation.
    switch (app->verdict(*window, *address)) {
      case NavigationVerdict::Upgrade:
        // A blocked subframe is left blocked; upgrading it would put the frame's address in place
        // of the whole page.
        if (main_frame) app->load_later(app, label, secure_form(*address));
        break;
      case NavigationVerdict::HandOff:
        // An address that could not be blocked is handed over rather than
        // lost, as nobody asked for it.
        if (window->hand_offs.unasked(ActionBudget::Clock::now())) app->hand_off(*address);
        break;
      default:
        break;
    }
  };
  events.page_replaced = [window_of, label](std::string_view address) {
    std::shared_ptr<detail::AppState> app;
    auto* window = window_of(app);
    // The bridge and the facilities are told even when the window has no record, which can be so
    // while it is still being opened; the rest needs the record.
    if (!app) return;
    app->bridge->page_replaced(label);
    for (auto& f : app->facilities) f->page_replaced(label, address);
    if (!window) return;
    auto parsed = url::Url::parse(address);
    window->committed_origin = parsed ? parsed->origin() : "null";
    // The frames went with the old page, so the count of foreign ones starts afresh for the new
    // one.
    window->foreign_frames = false;
    app->recover(app, label, window->fallback.committed());
  };
  events.frame_loading = [window_of](std::string_view address) {
    std::shared_ptr<detail::AppState> app;
    auto* window = window_of(app);
    if (!window) return;
    auto parsed = url::Url::parse(address);
    // An address that does not parse counts as foreign, the cautious reading, since permission
    // decisions take this flag into account.
    if (!parsed || parsed->origin() != window->committed_origin) window->foreign_frames = true;
  };
  events.load_failed = [window_of, label](std::string_view address, LoadError error) {
    std::shared_ptr<detail::AppState> app;
    auto* r = window_of(app);
    if (!r) return false;
    auto action = r->fallback.load_failed(address, error);
    // Read before the action is moved into recover.
    const bool replaced = action.kind == OfflineFallback::Action::Kind::ShowOffline;
    app->recover(app, label, std::move(action));
    return replaced;
  };
  events.web_process_died = [window_of, label](std::string_view address) {
    std::shared_ptr<detail::AppState> app;
    if (auto* r = window_of(app))
      app->recover(app, label, r->fallback.web_process_died(address, OfflineFallback::Clock::now()));
  };
  events.decide_permission = [window_of](PermissionKind kind, std::string_view address) {
    std::shared_ptr<detail::AppState> app;
    auto* window = window_of(app);
    auto parsed = url::Url::parse(address);
    // Without a window or a readable address there is no origin to decide for, so the answer is
    // no.
    if (!window || !parsed) return PermissionAnswer::Deny;
    return app->permissions->decide(kind, parsed->origin(), window->foreign_frames);
  };
  // Needs the application but not the window: answers are kept by kind and origin, so one given as
  // its window closes is still remembered.
  events.permission_answered = [weak](PermissionKind kind, std::string_view address, bool allowed) {
    auto app = weak.lock();
    auto parsed = url::Url::parse(address);
    if (app && parsed) app->permissions->remember(kind, parsed->origin(), allowed);
  };
  events.decide_download = [window_of](std::string_view address, std::optional<NavigationContext> context,
                                       int running) {
    std::shared_ptr<detail::AppState> app;
    auto* window = window_of(app);
    auto parsed = url::Url::parse(address);
    if (!window || !parsed) return false;
    const auto now = RecentNavigations::Clock::now();
    // The context of the matching recent navigation stands in for a missing one. If none matches
    // either, the gate judges by a default context.
    if (!context) context = window->recent.find(address, now);
    return window->downloads.admit(*parsed, context.value_or(NavigationContext{}), running, now);
  };
  events.download_done = [window_of, label](const DownloadReport& report) {
    std::shared_ptr<detail::AppState> app;
    auto* window = window_of(app);
    if (!window || !window->download_hook) return;
    // The first report of a burst starts the timer, and later ones just join the list. Three
    // downloads finishing before it fires reach the hook as one call with three reports.
    window->finished.push_back(report);
    if (window->burst_end) return;
    std::weak_ptr<detail::AppState> weak = app;
    window->burst_end = app->platform->start_timer(kDownloadBurst, [weak, label] {
      auto app = weak.lock();
      auto* due = app ? app->record(label) : nullptr;
      if (!due) return;
      // Taken out before the hook runs, so that downloads it leads to are gathered for the next
      // burst; clear() is there because a moved-from vector need not be empty.
      auto burst = std::move(due->finished);
      due->finished.clear();
      due->burst_end.reset();  // spent; the hook may start the next burst
      due->download_hook(burst);
    });
  };
  // One window, one web view: both carry the window's label.
  events.bridge_message = [weak, label = options_.label](std::string_view text, std::function<void(std::string)> reply) {
    if (auto app = weak.lock()) app->bridge->receive(label, label, text, std::move(reply));
  };
  // True means the window was hidden and must stay; false lets it close, as for windows without a
  // background policy.
  events.close_requested = [window_of, label]() {
    std::shared_ptr<detail::AppState> app;
    auto* window = window_of(app);
    if (!window || !window->background) return false;
    const auto step = window->background->close_requested();
    app->background_step(label, step);
    return step == BackgroundPolicy::Step::Hide;
  };
  events.destroyed = [weak, label = options_.label] {
    if (auto app = weak.lock()) app->window_destroyed(label);
  };

  // The window is created hidden, rather than hidden afterwards, when it is to start behind the
  // tray.
  options_.hidden = background_ && background_->start_hidden;
  auto window = state.platform->open_window(options_, std::move(events));
  // Nothing has been recorded yet, so a failure leaves the list of windows as it was and the label
  // free.
  if (!window) return Unexpected(window.error());
  detail::WindowRecord record{.window = *window,
                              .hook = std::move(hook_),
                              .fallback = OfflineFallback(offline_fallback_),
                              .downloads = DownloadGate(state.service_origins),
                              .download_hook = std::move(download_hook_)};
  if (background_) {
    record.background.emplace(background_->start_hidden);
    record.hidden = std::move(background_->hidden);
  }
  // From here on the callbacks can find the window; those that came while it was opening found no
  // record.
  state.windows.emplace(options_.label, std::move(record));
  if (background_) {
    // Asked for after the record is in place, because the callback needs the window's policy to
    // turn tray changes into steps.
    state.platform->watch_tray([window_of, label](bool available) {
      std::shared_ptr<detail::AppState> app;
      if (auto* window = window_of(app)) app->background_step(label, window->background->tray_changed(available));
    });
    TrayOptions tray{state.config.identity.identifier,
                     background_->title,
                     background_->icon,
                     {{"show", background_->show_label}, {"quit", background_->quit_label}}};
    // The item names match the ids given in the tray options above. "show" goes through
    // Window::focus, which reveals a hidden window before bringing it forward.
    state.platform->show_tray(tray, [weak, label](std::string_view item) {
      auto app = weak.lock();
      if (!app) return;
      if (item == "quit") return app->platform->quit(0);
      if (item == "show") Window(label, app).focus();
    });
    // A window that starts hidden can be reached through its tray icon, so the policy is asked
    // again after a wait and can have it shown if no icon has turned up.
    if (background_->start_hidden)
      state.record(label)->tray_wait = state.platform->start_timer(BackgroundPolicy::kTrayWait, [window_of, label] {
        std::shared_ptr<detail::AppState> app;
        if (auto* window = window_of(app)) app->background_step(label, window->background->tray_wait_over());
      });
  }
  return Window(options_.label, owner);
}

int App::run() {
  // A local copy, so the state outlasts the loop and is still there for the badge afterwards,
  // whatever becomes of this App.
  auto state = state_;
  const int status = state->platform->run([state] {
    AppHandle handle(state);
    // Declared windows open before the setup hook runs, so the hook can find them by label. One
    // that cannot be opened ends the start with a fatal message.
    for (const auto& declared : state->config.app.windows) {
      auto address = url::Url::parse(declared.url);
      if (!address) fatal("Failed to setup app", "window \"" + declared.label + "\": " + address.error().reason);
      auto window = WindowBuilder(handle, declared.label, *address).build();
      if (!window) fatal("Failed to setup app", window.error().message);
    }
    // The setup hook is optional; without it the declared windows are all there is.
    if (!state->setup) return;
    App app(state);
    auto done = state->setup(app);
    if (!done) fatal("Failed to setup app", done.error().message);
  });
  // A count on the dock would outlive the program that keeps it up to date.
  if (state->badge_sent != Badge{}) state->platform->set_badge({});
  return status;
}

// A null platform is accepted here and reported as an error by build().
AppBuilder::AppBuilder(std::unique_ptr<Platform> platform) : platform_(std::move(platform)) {}
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;

AppBuilder& AppBuilder::facility(std::unique_ptr<Facility> facility) {
  facilities_.push_back(std::move(facility));
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::start_at_login(std::vector<std::string> arguments) {
  login_arguments_ = std::move(arguments);
  return *this;
}

// Fills the state in order of need: the configuration first, as the bridge and the origins are
// taken from it, then the platform, and the facilities last. A failure at any step returns the
// error, and the half-built state is dropped.
Result<App> AppBuilder::build(AppConfig config) {
  auto state = std::make_shared<detail::AppState>();
  state->config = std::move(config);
  state->setup = std::move(setup_);
  state->facilities = std::move(facilities_);
  // A plain pointer is enough for the callbacks below: the state owns the bridge and the platform
  // they are given to, and a shared pointer would make a circle.
  auto* raw = state.get();
  // Calls are routed by facility name. An unknown facility gets the same kind of "not found"
  // rejection as the default Facility::invoke gives for a command.
  state->bridge = std::make_unique<Bridge>(state->config.access, std::string(kOwnScheme), [raw](Invocation call) {
    Facility* facility = raw->facility(call.facility());
    if (!facility) return call.reject(not_found_text(call.command()));
    facility->invoke(std::move(call));
  });

  // Only the service's own pages may ask the user for anything.
  for (const auto& origin : {state->config.deployment.service_origin, state->config.deployment.secondary_service_origin})
    if (auto parsed = url::Url::parse(origin)) state->service_origins.push_back(parsed->origin());
  // Built after the loop above, which leaves out origins that do not parse, so a badly written one
  // is never among those that may ask.
  state->permissions.emplace(state->service_origins);

  if (!platform_) return fail("no platform to run on");
  state->platform = std::move(platform_);
  auto menu = standard_menu_bar(state->config.package.display_name);
  PlatformEvents events;
  // The arguments set with start_at_login are kept in the callback, as the builder may be gone
  // when the setting is switched. A failure is printed and returned as false.
  events.start_at_login = [raw, arguments = std::move(login_arguments_)](bool on) {
    auto done = raw->platform->set_start_at_login(on, arguments);
    if (!done) std::fprintf(stderr, "tessivo: start at login: %s\n", done.error().message.c_str());
    return bool(done);
  };
  // Started before the facilities, so that the handle they receive in initialise leads to a
  // platform already running.
  if (auto ok = state->platform->start(state->config, menu, std::move(events)); !ok) return Unexpected(ok.error());

  for (auto& f : state->facilities)
    if (auto ok = f->initialise(AppHandle(state)); !ok)
      return Unexpected(Error{"facility \"" + std::string(f->name()) + "\": " + ok.error().message});

  return App(state);
}

}  // namespace tessivo::shell
