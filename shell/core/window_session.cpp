/*
 * Runs one window: it turns what the platform reports into decisions and carries them out on that
 * window. An event passes through a weak reference to the session, is judged by the policy members
 * (navigations, permissions, downloads, offline fallback, background), and comes back as an answer
 * or as a call on the window. Work that cannot be done inside an event goes through timers held as
 * members, so that dropping the session cancels them. open() must succeed before the methods that
 * use the window are called, and the session must already be owned by a shared_ptr by then.
 */
#include "shell/core/window_session.h"

#include "shell/policy/assets.h"
#include "shell/url/url.h"

namespace tessivo::shell {

// The first report starts the timer and later ones only join the list, so a burst is measured from
// its first download and is not prolonged by the next. Three downloads ending within
// kDownloadBurst reach the hook in one call. Without a hook nothing is collected.
void DownloadBurst::ended(const DownloadReport& report, Platform& platform) {
  if (!hook_) return;
  finished_.push_back(report);
  if (end_) return;
  end_ = platform.start_timer(kDownloadBurst, [this] {
    // Emptied before the hook runs: a report that arrives during the hook belongs to the next
    // burst.
    auto burst = std::exchange(finished_, {});
    end_.reset();  // spent; the hook may start the next burst
    hook_(burst);
  });
}

// Keeps only the latest wish while the spacing timer runs. With 1 just sent, setting 2 and then 3
// before the timer fires sends 3 alone; going back to 1 sends nothing.
void DockCount::set(const Badge& badge) {
  if (wanted_ == badge) return;
  wanted_ = badge;
  if (!spacing_) send();
}

void DockCount::send() {
  // With nothing new to say no timer is started, so the chain of timers ends here and the next
  // set() sends at once.
  if (wanted_ == sent_) return;
  sent_ = wanted_;
  if (auto* dock = platform_.dock()) dock->set_badge(sent_);
  // A count of 3 or a bare flag asks for attention; a count of 0 without the flag does not.
  if (auto* tray = platform_.tray()) tray->set_attention(sent_.flag || sent_.count.value_or(0) > 0);
  spacing_ = platform_.start_timer(kBadgeSpacing, [this] {
    spacing_.reset();  // spent
    send();
  });
}

// Skips the spacing, since there may be no later turn of the event loop to send in. When the last
// badge sent was already blank nothing goes out, which makes a second call harmless.
void DockCount::clear_now() {
  wanted_ = {};
  spacing_.reset();
  if (sent_ != Badge{}) send();
}

WindowSession::WindowSession(SessionHost& app, SessionOptions options)
    : app_(app),
      label_(options.window.label),
      options_(std::move(options)),
      fallback_(options_.offline_fallback),
      downloads_(app.service()),
      burst_(std::move(options_.download_hook)),
      dock_(app.platform()) {
  // Engaged exactly when the options ask for background running, so a test of background_ also
  // covers options_.background.
  if (options_.background) background_.emplace(options_.background->start_hidden);
}

WindowSession::~WindowSession() { dock_.clear_now(); }

// The hidden flag has to be settled before the platform makes the window. Background running
// starts only after window_ is set, because the tray's callbacks act on it. On failure the
// platform's error is passed on and window_ stays empty.
Result<void> WindowSession::open() {
  options_.window.hidden = background_ && options_.background->start_hidden;
  auto window = app_.platform().open_window(options_.window, events());
  if (!window) return Unexpected(window.error());
  window_ = std::move(*window);
  if (background_) start_background();
  return {};
}

// Each event reaches the session while it lasts; afterwards the window's
// leftovers find nothing.
WindowEvents WindowSession::events() {
  // Empty unless a shared_ptr owns the session, in which case every event would get the answer for
  // a session that is gone: ignore, deny or false.
  std::weak_ptr<WindowSession> weak = weak_from_this();
  WindowEvents events;
  events.decide_navigation = [weak](std::string_view text, const NavigationContext& context) {
    auto self = weak.lock();
    return self ? self->decide_navigation(text, context) : NavigationAction::Ignore;
  };
  events.main_frame_blocked = [weak](std::string_view text, bool main_frame) {
    if (auto self = weak.lock()) self->main_frame_blocked(text, main_frame);
  };
  events.page_replaced = [weak](std::string_view address) {
    if (auto self = weak.lock()) self->page_replaced(address);
  };
  events.response_shown = [weak](std::string_view address, bool main_frame) {
    if (auto self = weak.lock()) self->response_shown(address, main_frame);
  };
  events.load_failed = [weak](std::string_view address, LoadError error) {
    auto self = weak.lock();
    return self && self->load_failed(address, error);
  };
  events.web_process_died = [weak](std::string_view address) {
    if (auto self = weak.lock()) self->recover(self->fallback_.web_process_died(address, OfflineFallback::Clock::now()));
  };
  events.decide_permission = [weak](PermissionKind kind, std::string_view address) {
    auto self = weak.lock();
    return self ? self->decide_permission(kind, address) : PermissionAnswer::Deny;
  };
  events.permission_answered = [weak](PermissionKind kind, std::string_view address, bool allowed) {
    if (auto self = weak.lock()) self->permission_answered(kind, address, allowed);
  };
  events.decide_download = [weak](std::string_view address, std::optional<NavigationContext> context, int running) {
    auto self = weak.lock();
    return self && self->decide_download(address, context, running);
  };
  events.download_done = [weak](const DownloadReport& report) {
    if (auto self = weak.lock()) self->burst_.ended(report, self->app_.platform());
  };
  // One window, one web view: both carry the window's label.
  events.bridge_message = [weak](std::string_view text, std::function<void(std::string)> reply) {
    if (auto self = weak.lock()) self->app_.bridge_message(self->label_, text, std::move(reply));
  };
  events.close_requested = [weak] {
    auto self = weak.lock();
    return self && self->close_requested();
  };
  events.activated = [weak] {
    if (auto self = weak.lock(); self && self->options_.activated) self->options_.activated();
  };
  events.destroyed = [weak] {
    // The application drops the session: held until this call returns.
    if (auto self = weak.lock()) self->app_.window_destroyed(self->label_);
  };
  return events;
}

NavigationAction WindowSession::decide_navigation(std::string_view text, const NavigationContext& context) {
  auto address = url::Url::parse(text);
  // What does not parse cannot be judged; the engine decides what to do
  // with it. A new window is never opened for it.
  if (!address) return context.new_window ? NavigationAction::Ignore : NavigationAction::Load;
  const auto now = RecentNavigations::Clock::now();
  // Recorded before the verdict and under the engine's own spelling, so that decide_download can
  // trace a download back to its navigation by the same text.
  recent_.add(std::string(text), context, now);
  const NavigationVerdict verdict = app_.verdict(options_.hook, *address);
  const auto action = route_navigation(verdict, context, downloadable_without_showing(*address, app_.service()));
  // The new window is not used for the upgrade: the secure address loads in this one, and only
  // after a user's gesture. An upgrade without a new window is loaded from main_frame_blocked
  // instead.
  if (verdict == NavigationVerdict::Upgrade && context.new_window && context.user_gesture)
    load_later(secure_form(*address));
  if (action == NavigationAction::HandOff) {
    // The budget limits how often addresses leave the program. One over the budget is dropped, and
    // the navigation is ignored either way.
    if (hand_offs_.asked(context.user_action, now)) app_.hand_off(*address);
    return NavigationAction::Ignore;
  }
  return action;
}

void WindowSession::main_frame_blocked(std::string_view text, bool main_frame) {
  // The blocked navigation will never commit, so the frame record must stop expecting its page.
  if (main_frame) frames_.main_abandoned();
  auto address = url::Url::parse(text);
  if (!address) return;
  // Decided again: what was blocked to be handed over, or to be loaded over
  // https, only if it is the main frame's own navigation.
  switch (app_.verdict(options_.hook, *address)) {
    case NavigationVerdict::Upgrade:
      if (main_frame) load_later(secure_form(*address));
      break;
    case NavigationVerdict::HandOff:
      // An address that could not be blocked is handed over rather than
      // lost, as nobody asked for it.
      if (hand_offs_.unasked(ActionBudget::Clock::now())) app_.hand_off(*address);
      break;
    default:
      break;
  }
}

void WindowSession::page_replaced(std::string_view address) {
  app_.page_replaced(label_, address);
  auto parsed = url::Url::parse(address);
  frames_.committed(parsed ? parsed->origin() : "null");
  // The count is the service's pages': a page elsewhere has none.
  if (!parsed || !app_.service().contains(*parsed)) dock_.set({});
  recover(fallback_.committed());
}

void WindowSession::response_shown(std::string_view address, bool main_frame) {
  // An address that does not parse is of no origin the page shares.
  auto parsed = url::Url::parse(address);
  std::string origin = parsed ? parsed->origin() : "null";
  if (main_frame)
    frames_.main_response(std::move(origin));
  else
    frames_.frame_response(origin);
}

bool WindowSession::load_failed(std::string_view address, LoadError error) {
  frames_.main_abandoned();
  auto action = fallback_.load_failed(address, error);
  // Read before the action is moved into recover().
  const bool replaced = action.kind == OfflineFallback::Action::Kind::ShowOffline;
  recover(std::move(action));
  return replaced;
}

PermissionAnswer WindowSession::decide_permission(PermissionKind kind, std::string_view address) {
  auto parsed = url::Url::parse(address);
  if (!parsed) return PermissionAnswer::Deny;
  return app_.permissions().decide(kind, parsed->origin(), frames_.may_hold_foreign());
}

void WindowSession::permission_answered(PermissionKind kind, std::string_view address, bool allowed) {
  // Which frame asked is not known: an answer given while a frame of
  // another origin may be in the page is that one question's, not the
  // service's for the run.
  if (frames_.may_hold_foreign()) return;
  if (auto parsed = url::Url::parse(address)) app_.permissions().remember(kind, parsed->origin(), allowed);
}

bool WindowSession::decide_download(std::string_view address, std::optional<NavigationContext> context, int running) {
  auto parsed = url::Url::parse(address);
  if (!parsed) return false;
  const auto now = RecentNavigations::Clock::now();
  // The platform's own context wins; failing that, the recorded navigation to the same address;
  // failing both, a default context that claims no user action.
  if (!context) context = recent_.find(address, now);
  return downloads_.admit(*parsed, context.value_or(NavigationContext{}), running, now);
}

// The step is carried out before the answer, so on true the window is already hidden. False, also
// given without background running, leaves the closing to the platform.
bool WindowSession::close_requested() {
  if (!background_) return false;
  const auto step = background_->close_requested();
  background_step(step);
  return step == BackgroundPolicy::Step::Hide;
}

// A zero delay lets the navigation event in progress return before a new load begins. There is one
// slot: a second call before the timer fires replaces the first, and the last address wins.
void WindowSession::load_later(std::string address) {
  load_next_ = app_.platform().start_timer(std::chrono::milliseconds(0), [this, address = std::move(address)] {
    auto spent = std::move(load_next_);  // this callback's own copy runs on
    window_->load(address);
  });
}

// Carries out what the fallback decided, whichever event led to it. Nothing leaves a pending retry
// running; the other actions cancel it first, so two retries never overlap.
void WindowSession::recover(OfflineFallback::Action action) {
  if (action.kind == OfflineFallback::Action::Kind::Nothing) return;
  retry_.reset();
  if (action.kind == OfflineFallback::Action::Kind::Reload) return window_->reload();

  auto page = app_.config().assets.resolve("/");
  if (!page) return;
  // Shown under the address that failed, while links in the page resolve against the shell's own
  // origin.
  window_->show_stand_in(*page, action.address, std::string(kOwnOrigin) + "/");
  retry_ = app_.platform().start_timer(action.retry_in, [this] {
    // Taken out of the member first: recover() resets retry_ and may set a new one, which would
    // otherwise destroy the timer whose callback is running.
    auto spent = std::move(retry_);
    recover(fallback_.retry_due());
  });
  app_.wait_for_network();
}

void WindowSession::network_changed(bool available) { recover(fallback_.network_changed(available)); }

void WindowSession::start_background() {
  const auto& background = *options_.background;
  std::weak_ptr<WindowSession> weak = weak_from_this();
  // Without a tray service no tray ever shows: closing ends the program,
  // and a hidden start shows the window when the wait is over.
  if (auto* tray = app_.platform().tray()) {
    tray->watch([weak](bool available) {
      if (auto self = weak.lock()) self->background_step(self->background_->tray_changed(available));
    });
    // The ids "show" and "quit" are matched in the callback below, so both places must change
    // together.
    TrayOptions options{app_.config().identity.identifier,
                        background.title,
                        background.icon,
                        {{"show", background.show_label}, {"quit", background.quit_label}}};
    tray->show(options, [weak](std::string_view item) {
      auto self = weak.lock();
      if (!self) return;
      if (item == "quit") return self->app_.platform().quit(0);
      if (item == "show") self->focus({});
    });
  }
  if (background.start_hidden)
    tray_wait_ = app_.platform().start_timer(BackgroundPolicy::kTrayWait, [this] {
      // Held locally so that the member is free while the step runs.
      auto spent = std::move(tray_wait_);
      background_step(background_->tray_wait_over());
    });
}

void WindowSession::background_step(BackgroundPolicy::Step step) {
  switch (step) {
    case BackgroundPolicy::Step::Hide:
      window_->hide();
      if (options_.background->hidden) options_.background->hidden();
      break;
    case BackgroundPolicy::Step::ShowMinimized:
      window_->show(true);
      break;
    // Nothing to do for Close here: close_requested() answers false and the platform closes the
    // window itself.
    case BackgroundPolicy::Step::Close:
    case BackgroundPolicy::Step::Nothing:
      break;
  }
}

// Brings back a window hidden in the background, and does nothing otherwise. The policy is told as
// well, or it would go on taking the window for hidden. restore() and focus() call this first,
// since they act on a window that is on the screen.
void WindowSession::reveal() {
  if (!background_ || !background_->hidden()) return;
  background_->shown();
  window_->show(false);
}

void WindowSession::restore() {
  reveal();
  window_->restore();
}

void WindowSession::focus(std::string_view activation_token) {
  reveal();
  window_->focus(activation_token);
}

void WindowSession::request_attention() { window_->request_attention(); }

void WindowSession::close() {
  // Held: closing may drop this session, and the window with it.
  std::shared_ptr<PlatformWindow>(window_)->close();
}

void WindowSession::load(const url::Url& address) { window_->load(address.href()); }

void WindowSession::set_badge(const Badge& badge) { dock_.set(badge); }

void WindowSession::ask_for_reply(const ReplyPrompt& prompt,
                                  std::function<void(std::optional<std::string>)> answered) {
  window_->ask_for_reply(prompt, std::move(answered));
}

void WindowSession::ask(const Question& question, std::function<void(std::optional<std::string>)> answered) {
  window_->ask(question, std::move(answered));
}

void WindowSession::ask_in_bar(const std::string& question, std::function<void(std::optional<bool> allowed)> answered) {
  window_->ask_in_bar(question, std::move(answered));
}

// Clears the badge while the session still lives; the destructor's own call then finds it blank,
// unless a new one was set in between.
void WindowSession::program_ends() { dock_.clear_now(); }

}  // namespace tessivo::shell
