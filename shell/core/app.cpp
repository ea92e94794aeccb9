/*
 * Assembles the application and passes calls between the platform, the bridge, the facilities and
 * the windows. AppBuilder::build() fills one AppState, starts the platform and initialises the
 * facilities; App::run() then opens the configured windows and calls the set-up hook from inside
 * the event loop. AppState owns all of these parts and is the host that each window's session
 * reports to. Handles and Windows refer to it weakly: a handle aborts the program when it is gone,
 * while a Window's operation does nothing or answers nullopt.
 */
#include "shell/core/app.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

#include "shell/bridge/bridge.h"
#include "shell/fatal.h"
#include "shell/core/spelling_choice.h"
#include "shell/scripts/scripts.h"
#include "shell/url/url.h"

namespace tessivo::shell {

namespace detail {

// The running application: what the builder assembles, what handles and
// windows reach, and what every window's session needs of it.
struct AppState final : std::enable_shared_from_this<AppState>, SessionHost {
  AppConfig config_;
  // In the order of registration, which decides who is asked first and whose page script runs
  // first.
  std::vector<std::shared_ptr<Facility>> facilities;
  // Declared before the spelling choice and the windows: members are destroyed in reverse order,
  // so those go while the platform still exists.
  std::unique_ptr<Platform> platform_;
  SetupHook setup;
  std::unique_ptr<Bridge> bridge;
  ServiceOrigins service_;
  // Optional because it needs service_, which build() sets first; permissions() dereferences it
  // unchecked, so it must be filled before any session asks.
  std::optional<PermissionMemory> permissions_;
  RecentHandOffs hand_offs_;
  bool watching_network = false;
  // Every window's menu bar: the standard menus and the program's.
  std::vector<Menu> menu_bar;
  // What the program is started with at login.
  std::vector<std::string> login_arguments;
  // The languages text fields are checked in.
  std::shared_ptr<SpellingChoice> spelling;
  // Hears only the items that no entry in menu_routes answers.
  std::function<void(AppHandle, const std::string&, std::optional<bool>)> menu_hook;
  // Who answers each menu item, by its id; an id ending in ':' answers
  // every item whose id starts with it.
  std::map<std::string, std::function<void(const std::string& id, std::optional<bool>)>, std::less<>> menu_routes;

  void set_menu_bar(std::vector<Menu> bar) {
    // An unchanged bar never reaches the platform, so callers may rebuild the whole bar and pass
    // it here without checking for a difference.
    if (bar == menu_bar) return;
    menu_bar = std::move(bar);
    platform_->set_menu_bar(menu_bar);
  }

  // Whether an owner answered the item.
  bool route_menu_item(const std::string& id, std::optional<bool> checked) {
    // An exact id wins over a prefix. With routes "a:" and "a:b", the id "a:b" goes to the second
    // and "a:c" to the first. Where several prefixes fit, the map's order decides and the shorter
    // wins: "a:b:c" goes to "a:" before "a:b:".
    auto route = menu_routes.find(id);
    if (route == menu_routes.end())
      route = std::find_if(menu_routes.begin(), menu_routes.end(),
                           [&](const auto& r) { return r.first.ends_with(':') && id.starts_with(r.first); });
    if (route != menu_routes.end()) {
      // A copy: the owner may take its item away meanwhile.
      auto chosen = route->second;
      if (chosen) chosen(id, checked);
      // Counts as answered even when the stored function is empty, so the program's general hook
      // is not called as well.
      return true;
    }
    return false;
  }

  // A desktop without this ability (null from login_start()) takes the same path as a failed
  // change: the reason goes to stderr and the caller gets false.
  bool set_start_at_login(bool on) {
    auto* login = platform_->login_start();
    auto done = login ? login->set(on, login_arguments) : fail("this desktop has no start at login");
    if (!done) std::fprintf(stderr, "tessivo: start at login: %s\n", done.error().message.c_str());
    return bool(done);
  }
  // Each open window's session, by label. Last: sessions go before what
  // they use.
  std::map<std::string, std::shared_ptr<WindowSession>, std::less<>> windows;

  // The first facility registered under a name hides later ones of the same name. The pointer is
  // borrowed; the application keeps the facility.
  Facility* facility(std::string_view name) {
    for (auto& f : facilities)
      if (f->name() == name) return f.get();
    return nullptr;
  }

  WindowSession* session(std::string_view label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  Platform& platform() override { return *platform_; }
  const AppConfig& config() const override { return config_; }
  const ServiceOrigins& service() const override { return service_; }
  PermissionMemory& permissions() override { return *permissions_; }

  // The window's hook speaks first, and no hook means Allow. Facilities can only tighten that: one
  // objection turns Allow into Refuse, but any other verdict of the hook stands and they are not
  // asked.
  NavigationVerdict verdict(const NavigationHook& hook, const url::Url& address) override {
    NavigationVerdict verdict = hook ? hook(address) : NavigationVerdict::Allow;
    if (verdict == NavigationVerdict::Allow)
      for (auto& f : facilities)
        if (!f->allows_navigation(address)) return NavigationVerdict::Refuse;
    return verdict;
  }

  // Stops at the first facility that takes the address; the later ones never see it.
  void hand_off(const url::Url& address) override {
    for (auto& f : facilities)
      if (f->hand_off(address)) return;
  }

  void page_replaced(const std::string& label, std::string_view address) override {
    bridge->page_replaced(label);
    for (auto& f : facilities) f->page_replaced(label, address);
  }

  // One window, one web view: both carry the window's label.
  void bridge_message(const std::string& label, std::string_view text,
                      std::function<void(std::string)> reply) override {
    bridge->receive(label, label, text, std::move(reply));
  }

  void wait_for_network() override {
    // One watch serves all windows, so only the first session to ask starts it. Sessions opened
    // later are reached too, since the callback reads the window map each time it runs.
    if (watching_network) return;
    watching_network = true;
    // Weak, because the platform belongs to this state: a shared pointer held in its callback
    // could keep the state alive through itself.
    std::weak_ptr<AppState> weak = weak_from_this();
    platform_->watch_network([weak](bool available) {
      auto app = weak.lock();
      if (!app) return;
      // A copy: a window may go while another recovers.
      auto sessions = app->windows;
      for (auto& [label, session] : sessions) session->network_changed(available);
    });
  }

  void window_destroyed(const std::string& label) override {
    // By the time the facilities are told, the label is already out of the map, so a lookup of
    // that window finds nothing although its session still exists.
    bridge->webview_destroyed(label);
    // Held until the facilities have heard it.
    auto gone = windows.extract(label);
    for (auto& f : facilities) f->window_destroyed(label);
    // The application lives as long as it shows something.
    if (windows.empty()) platform_->quit(0);
  }
};

}  // namespace detail

// The defaults let a facility override only what it needs: it starts without work, knows no
// commands, objects to no navigation and takes no handed-off address.
Result<void> Facility::initialise(AppHandle) { return {}; }
// Rejects rather than ignores, so that the caller gets an answer; it is the same text as for a
// facility that does not exist.
void Facility::invoke(Invocation invocation) { invocation.reject(not_found_text(invocation.command())); }
bool Facility::allows_navigation(const url::Url&) { return true; }
bool Facility::hand_off(const url::Url&) { return false; }
void Facility::page_replaced(std::string_view, std::string_view) {}
void Facility::window_destroyed(std::string_view) {}

// The shared pointer returned keeps the application alive while the calling method uses it.
std::shared_ptr<detail::AppState> AppHandle::state() const {
  auto state = state_.lock();
  // A handle outliving its application is a programming error.
  if (!state) std::abort();
  return state;
}

// The reference points into the application's state, which the handle does not keep alive; it must
// not be used after the application is gone.
const AppConfig& AppHandle::config() const { return state()->config_; }

std::optional<Window> AppHandle::window(std::string_view label) const {
  auto s = state();
  auto it = s->windows.find(label);
  if (it == s->windows.end()) return std::nullopt;
  return Window(it->first, s);
}

void AppHandle::exit(int status) const { state()->platform_->quit(status); }

void AppHandle::emit(const Channel& channel, Json payload) const { state()->bridge->emit(channel, std::move(payload)); }

void AppHandle::open_with_default_application(const std::string& address) const {
  auto s = state();
  // Noted before the address is opened, so that a launch that brings it straight back is already
  // recognised.
  s->hand_offs_.handed(address, RecentHandOffs::Clock::now());
  s->platform_->open_uri(address);
}

bool AppHandle::hand_off_came_back(std::string_view address) const {
  return state()->hand_offs_.came_back(address, RecentHandOffs::Clock::now());
}

void AppHandle::show_in_folder(const std::string& path) const { state()->platform_->show_in_folder(path); }

std::string AppHandle::state_folder() const { return state()->platform_->state_folder(); }

const ServiceOrigins& AppHandle::service_origins() const { return state()->service_; }

void AppHandle::set_program_menu(Menu menu) const {
  auto s = state();
  s->set_menu_bar(with_program_menu(s->menu_bar, std::move(menu)));
}

bool AppHandle::set_start_at_login(bool on) const { return state()->set_start_at_login(on); }

void AppHandle::set_menu_item(std::string_view menu_id, const std::string& item_id, std::optional<MenuItem> item,
                              std::function<void(std::optional<bool>)> chosen) const {
  auto s = state();
  if (!item) {
    // The route goes along with the item, so the old callback is released and can no longer be
    // called.
    s->menu_routes.erase(item_id);
    return s->set_menu_bar(without_menu_item(s->menu_bar, item_id));
  }
  // The id and action given in `item` are overwritten, so the menu entry and its route always
  // share one id. An id ending in ':' would also catch other items that start with it; see
  // route_menu_item().
  item->id = item_id;
  item->action = StandardAction::Program;
  // Set before the item is shown, so it cannot be chosen without an owner. Setting the same id
  // again replaces the earlier callback.
  s->menu_routes[item_id] = [chosen = std::move(chosen)](const std::string&, std::optional<bool> checked) {
    if (chosen) chosen(checked);
  };
  s->set_menu_bar(with_menu_item(s->menu_bar, menu_id, std::move(*item)));
}

Presence* AppHandle::presence() const { return state()->platform_->presence(); }

void AppHandle::start_again(const std::vector<std::string>& arguments) const {
  state()->platform_->start_again(arguments);
}

// `held` is filled for the caller, who must keep it for as long as the returned pointer is used:
// the session lives in the application's map. Null means that the application or the window is
// gone.
WindowSession* Window::session(std::shared_ptr<detail::AppState>& held) const {
  held = app_.lock();
  return held ? held->session(label_) : nullptr;
}

void Window::restore() const {
  std::shared_ptr<detail::AppState> app;
  if (auto* s = session(app)) s->restore();
}
void Window::focus(std::string_view activation_token) const {
  std::shared_ptr<detail::AppState> app;
  if (auto* s = session(app)) s->focus(activation_token);
}
void Window::request_attention() const {
  std::shared_ptr<detail::AppState> app;
  if (auto* s = session(app)) s->request_attention();
}
void Window::close() const {
  std::shared_ptr<detail::AppState> app;
  if (auto* s = session(app)) s->close();
}
void Window::load(const url::Url& address) const {
  std::shared_ptr<detail::AppState> app;
  if (auto* s = session(app)) s->load(address);
}
void Window::set_badge(const Badge& badge) const {
  std::shared_ptr<detail::AppState> app;
  if (auto* s = session(app)) s->set_badge(badge);
}
// When the window is gone, `answered` is called at once, before this returns, with nullopt. It is
// called unchecked there, so it must not be empty. The two methods below keep the same rule.
void Window::ask_for_reply(const ReplyPrompt& prompt, std::function<void(std::optional<std::string>)> answered) const {
  std::shared_ptr<detail::AppState> app;
  if (auto* s = session(app))
    s->ask_for_reply(prompt, std::move(answered));
  else
    answered(std::nullopt);
}

void Window::ask_in_bar(const std::string& question, std::function<void(std::optional<bool> allowed)> answered) const {
  std::shared_ptr<detail::AppState> app;
  if (auto* s = session(app))
    s->ask_in_bar(question, std::move(answered));
  else
    answered(std::nullopt);
}

void Window::ask(const Question& question, std::function<void(std::optional<std::string>)> answered) const {
  std::shared_ptr<detail::AppState> app;
  if (auto* s = session(app))
    s->ask(question, std::move(answered));
  else
    answered(std::nullopt);
}

WindowBuilder::WindowBuilder(const AppHandle& app, std::string label, const url::Url& address) : app_(app) {
  options_.window.label = std::move(label);
  options_.window.url = address.href();
}

WindowBuilder& WindowBuilder::title(std::string title) {
  options_.window.title = std::move(title);
  return *this;
}

WindowBuilder& WindowBuilder::inner_size(double width, double height) {
  options_.window.inner_size = {width, height};
  return *this;
}

WindowBuilder& WindowBuilder::min_inner_size(double width, double height) {
  options_.window.min_inner_size = LogicalSize{width, height};
  return *this;
}

WindowBuilder& WindowBuilder::on_navigation(NavigationHook hook) {
  options_.hook = std::move(hook);
  return *this;
}

WindowBuilder& WindowBuilder::on_download(DownloadHook hook) {
  options_.download_hook = std::move(hook);
  return *this;
}

WindowBuilder& WindowBuilder::remember_state(bool on) {
  options_.window.remember_state = on;
  return *this;
}

WindowBuilder& WindowBuilder::background(BackgroundOptions options) {
  options_.background = std::move(options);
  return *this;
}

WindowBuilder& WindowBuilder::on_active(std::function<void()> hook) {
  options_.activated = std::move(hook);
  return *this;
}

WindowBuilder& WindowBuilder::offline_fallback(bool on) {
  options_.offline_fallback = on;
  return *this;
}

Result<Window> WindowBuilder::build() {
  auto owner = app_.state();
  auto& state = *owner;
  // A copy, because options_ is moved into the session below while the label is still needed.
  const std::string label = options_.window.label;
  // Labels are unique among open windows, as the map, the bridge and the facilities tell windows
  // apart by them. This check comes before options_ is touched, so a refused builder keeps its
  // settings.
  if (state.windows.contains(label)) return fail("a window labelled \"" + label + "\" already exists");
  // The bridge's page side first, then the global API object, then what
  // the facilities add: each may build on the ones before it.
  options_.window.bridge_script = scripts::kBridge;
  options_.window.page_scripts.emplace_back(scripts::kInternals);
  if (state.config_.app.inject_global_api)
    for (auto script : state.config_.global_api_scripts) options_.window.page_scripts.emplace_back(script);
  for (auto& f : state.facilities)
    if (auto script = f->page_script(); !script.empty()) options_.window.page_scripts.push_back(std::move(script));

  // Takes the options away, so one builder makes one window.
  auto session = std::make_shared<WindowSession>(state, std::move(options_));
  // Registered before it opens, so that whatever happens during open() can find the session by its
  // label; a failed open takes the entry out again.
  state.windows.emplace(label, session);
  if (auto opened = session->open(); !opened) {
    state.windows.erase(label);
    return Unexpected(opened.error());
  }
  return Window(label, owner);
}

int App::run() {
  auto state = state_;
  const int status = state->platform_->run([state] {
    AppHandle handle(state);
    // The configured windows open before the set-up hook runs, so the hook can look them up by
    // label.
    for (const auto& declared : state->config_.app.windows) {
      auto address = url::Url::parse(declared.url);
      // The lines after this use the address unchecked and so rely on fatal() not returning.
      if (!address) fatal("Failed to setup app", "window \"" + declared.label + "\": " + address.error().reason);
      auto window = WindowBuilder(handle, declared.label, *address).build();
      if (!window) fatal("Failed to setup app", window.error().message);
    }
    if (!state->setup) return;
    App app(state);
    auto done = state->setup(app);
    if (!done) fatal("Failed to setup app", done.error().message);
  });
  // Reaches the windows still open when the loop ends, as after exit(). When closing the last
  // window ended it, the map is empty and nothing happens here.
  for (auto& [label, session] : state->windows) session->program_ends();
  return status;
}

void App::end_engine() { state_->platform_->end_engine(); }

AppBuilder::AppBuilder(std::unique_ptr<Platform> platform) : platform_(std::move(platform)) {}
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;

AppBuilder& AppBuilder::facility(std::shared_ptr<Facility> facility) {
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

AppBuilder& AppBuilder::on_menu_item(
    std::function<void(AppHandle app, const std::string& id, std::optional<bool> checked)> hook) {
  menu_hook_ = std::move(hook);
  return *this;
}

Result<App> AppBuilder::build(AppConfig config) {
  auto state = std::make_shared<detail::AppState>();
  state->config_ = std::move(config);
  state->setup = std::move(setup_);
  state->facilities = std::move(facilities_);
  // A plain pointer for callbacks held by parts that the state itself owns; a shared one would
  // make the state own itself and never be freed.
  auto* raw = state.get();
  state->bridge = std::make_unique<Bridge>(state->config_.access, std::string(kOwnScheme), [raw](Invocation call) {
    Facility* facility = raw->facility(call.facility());
    if (!facility) return call.reject(not_found_text(call.command()));
    facility->invoke(std::move(call));
  });

  // Only the service's own pages may ask the user for anything.
  state->service_ = ServiceOrigins(
      {state->config_.deployment.service_origin, state->config_.deployment.secondary_service_origin});
  state->permissions_.emplace(state->service_);

  // Also the answer to a second build() on the same builder, since the first one moved the
  // platform out.
  if (!platform_) return fail("no platform to run on");
  state->platform_ = std::move(platform_);
  // Assigned directly instead of through set_menu_bar(), because the platform has not started;
  // start() receives this bar below.
  state->menu_bar = standard_menu_bar(state->config_.package.display_name);
  PlatformEvents events;
  state->login_arguments = std::move(login_arguments_);
  events.start_at_login = [raw](bool on) { return raw->set_start_at_login(on); };
  std::weak_ptr<detail::AppState> weak = state;
  state->menu_hook = std::move(menu_hook_);
  // Routes come first, the program's hook second. The locked pointer keeps the application alive
  // through both and is what the hook's handle is made from.
  events.menu_item = [weak](const std::string& id, std::optional<bool> checked) {
    auto app = weak.lock();
    if (app && !app->route_menu_item(id, checked) && app->menu_hook) app->menu_hook(AppHandle(app), id, checked);
  };
  state->spelling = std::make_shared<SpellingChoice>(*state->platform_, [raw](MenuItem item) {
    raw->set_menu_bar(with_spelling_menu(raw->menu_bar, std::move(item)));
  });
  state->menu_routes[kSpellingItemPrefix] = [raw](const std::string& id, std::optional<bool>) {
    raw->spelling->chosen(id);
  };
  // Must precede the facilities, whose initialise() may already use the platform through its
  // handle. On failure the state is dropped here with all it owns.
  if (auto ok = state->platform_->start(state->config_, state->menu_bar, std::move(events)); !ok)
    return Unexpected(ok.error());
  // Only after the platform has started, since the spelling menu it supplies goes to the platform
  // through set_menu_bar().
  state->spelling->start();

  // The first failure ends the build, and later facilities are not initialised. The message names
  // the culprit: facility "x": followed by its own reason.
  for (auto& f : state->facilities)
    if (auto ok = f->initialise(AppHandle(state)); !ok)
      return Unexpected(Error{"facility \"" + std::string(f->name()) + "\": " + ok.error().message});

  return App(state);
}

}  // namespace tessivo::shell
