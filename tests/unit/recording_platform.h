// A platform that records what the shell asks of it, for tests of the
// shell's logic without a window system. Timers and the network are the
// test's to drive: fire_timers() runs what is due, network() reports a change.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/platform.h"

namespace tessivo::shell {

using Log = std::vector<std::string>;

// Stands in for the window system: what the shell asks becomes lines in a Log that the test owns
// and that must outlive the platform and its windows. What would come from the system goes the
// other way, through callbacks kept here for the window, menu, tray, presence, network and timers,
// which the test calls when it wants the event. Dialogs are answered at once from values set
// beforehand, except the question in the bar, which waits for the test.
class RecordingWindow : public PlatformWindow {
 public:
  explicit RecordingWindow(Log& log) : log_(log) {}
  void restore() override {}
  void focus(std::string_view token) override { focused.push_back(std::string(token)); }
  void request_attention() override { ++attention; }
  int attention = 0;
  // A close_requested that returns true vetoes the close, and destroyed is then not reported. An
  // unset close_requested counts as consent, but destroyed is called unchecked, so it must be set.
  void close() override {
    if (events.close_requested && events.close_requested()) return;
    events.destroyed();
  }
  void hide() override { log_.push_back("hide"); }
  void show(bool minimized) override { log_.push_back(minimized ? "show minimized" : "show"); }
  // The page's text stays out of the log, which tells just whether it was empty.
  void show_stand_in(const std::string& html, const std::string& address, const std::string& base) override {
    log_.push_back("stand-in for " + address + " from " + base + (html.empty() ? " (empty)" : ""));
  }
  void reload() override { log_.push_back("reload"); }
  void load(const std::string& address) override { log_.push_back("load " + address); }
  // The answer arrives before this call returns, so reply_with has to be set before the shell
  // asks.
  void ask_for_reply(const ReplyPrompt& prompt, std::function<void(std::optional<std::string>)> answered) override {
    prompts.push_back(prompt);
    answered(reply_with);
  }
  void ask(const Question& question, std::function<void(std::optional<std::string>)> answered) override {
    questions.push_back(question);
    answered(answer_with);
  }
  // Held, not answered: the shell stays waiting until the test calls bar_answer. A second question
  // replaces the first one's callback, though bar_questions keeps both texts.
  void ask_in_bar(const std::string& question, std::function<void(std::optional<bool>)> answered) override {
    bar_questions.push_back(question);
    bar_answer = std::move(answered);
  }
  std::vector<std::string> bar_questions;
  std::function<void(std::optional<bool>)> bar_answer;  // the question in the bar, for the test to answer
  std::vector<Question> questions;
  std::optional<std::string> answer_with;  // what the user answers, or nothing (declined)
  std::vector<ReplyPrompt> prompts;
  std::optional<std::string> reply_with;  // what the user types, or nothing (cancelled)
  std::vector<std::string> focused;
  WindowEvents events;

 private:
  Log& log_;
};

class RecordingPlatform : public Platform {
 public:
  explicit RecordingPlatform(Log& log, bool start_fails = false) : log_(log), start_fails_(start_fails) {}
  // Events are stored and the line logged before the failure is returned, so a test of a failed
  // start still sees the attempt.
  Result<void> start(const AppConfig&, const std::vector<Menu>& menu, PlatformEvents events) override {
    platform_events = std::move(events);
    log_.push_back("platform start, menu of " + std::to_string(menu.size()));
    if (start_fails_) return fail("cannot open display");
    return {};
  }
  // Sizes pass through int, so a fraction is cut off, not rounded. The window shares ownership
  // with last, which lets a test still reach it after the shell has let go, until another window
  // opens.
  Result<std::shared_ptr<PlatformWindow>> open_window(const WindowOptions& options, WindowEvents events) override {
    log_.push_back("window " + options.label + " " + options.url + " \"" + options.title + "\" " +
                   std::to_string(int(options.inner_size.width)) + "x" + std::to_string(int(options.inner_size.height)));
    auto window = std::make_shared<RecordingWindow>(log_);
    window->events = std::move(events);
    last = window;
    return std::shared_ptr<PlatformWindow>(window);
  }
  // There is no event loop: ready runs inside this call, and the status is returned right after
  // it. A quit(3) made within ready gives 3; without one the result is the initial -1.
  int run(std::function<void()> ready) override {
    log_.push_back("run");
    ready();
    return status_;
  }
  void open_uri(const std::string& uri) override { log_.push_back("open " + uri); }
  std::string state_folder() override { return state; }
  std::string state = "/state";
  void set_menu_bar(const std::vector<Menu>& menu) override {
    menu_bar = menu;
    log_.push_back("menu bar of " + std::to_string(menu.size()));
  }
  void start_again(const std::vector<std::string>& arguments) override {
    std::string line = "start again";
    for (const auto& a : arguments) line += " " + a;
    log_.push_back(line);
  }
  std::vector<Menu> menu_bar;
  TrayIcon* tray() override { return &tray_; }
  Dock* dock() override { return &dock_; }
  LoginStart* login_start() override { return &login_; }
  // Null until the test fills dictionaries, which stands for a platform without a checker. An
  // empty list is different: the checker exists and has nothing installed.
  Spelling* spelling() override { return dictionaries ? &spelling_ : nullptr; }
  Presence* presence() override { return &presence_; }
  // What the last presence watch reports to.
  std::function<void(bool)> presence_user;
  std::function<void(std::string_view, bool)> presence_screen;
  // The dictionaries the platform lists, when it has a spelling checker.
  std::optional<std::vector<std::string>> dictionaries;
  void show_in_folder(const std::string& path) override { log_.push_back("show in folder " + path); }
  bool login_fails = false;
  // Stops nothing by itself; it leaves the status for run() to return, so a quit after run() has
  // returned shows in the log alone.
  void quit(int status) override {
    log_.push_back("quit " + std::to_string(status));
    status_ = status;
  }

  std::unique_ptr<PlatformTimer> start_timer(std::chrono::milliseconds delay, std::function<void()> due) override {
    log_.push_back("timer " + std::to_string(delay.count()) + " ms");
    auto timer = std::make_unique<Timer>();
    timer->due = std::make_shared<std::function<void()>>(std::move(due));
    // The returned timer holds the one lasting strong reference and the platform a weak one, so
    // destroying the timer disarms it without any call back to the platform.
    timers_.push_back(timer->due);
    return timer;
  }
  void watch_network(std::function<void(bool)> changed) override {
    log_.push_back("watch network");
    network_ = std::move(changed);
  }

  // Runs the callbacks of the timers that are still armed, as if their
  // time had come.
  void fire_timers() {
    // Taken out first, so a timer started by a callback joins a fresh list and waits for the next
    // fire_timers() instead of disturbing this loop. Delays are ignored, and each timer fires at
    // most once, even if the shell keeps holding it.
    auto timers = std::move(timers_);
    for (auto& weak : timers)
      if (auto armed = weak.lock()) {
        // A copy: the shell may drop the timer while its callback runs.
        auto due = *armed;
        // Gives up the temporary strong reference before the callback runs, so a timer dropped
        // inside it is really released then. A callback that drops a later timer in the list also
        // keeps that one from firing, as its lock() fails.
        armed.reset();
        due();
      }
  }
  void network(bool available) {
    if (network_) network_(available);
  }
  // With three timers started and one dropped by the shell this gives 2. Timers already fired no
  // longer count, even while held.
  std::size_t armed_timers() const {
    std::size_t n = 0;
    for (auto& t : timers_) n += !t.expired();
    return n;
  }

  std::shared_ptr<RecordingWindow> last;
  PlatformEvents platform_events;
  std::function<void(bool)> tray_changed;
  std::function<void(std::string_view)> tray_chosen;

 private:
  struct Tray : TrayIcon {
    RecordingPlatform& p;
    explicit Tray(RecordingPlatform& platform) : p(platform) {}
    void watch(std::function<void(bool)> changed) override {
      p.log_.push_back("watch tray");
      p.tray_changed = std::move(changed);
    }
    void show(const TrayOptions& options, std::function<void(std::string_view)> chosen) override {
      std::string line = "tray " + options.id + " \"" + options.title + "\"";
      for (const auto& [id, label] : options.items) line += " " + id + "=" + label;
      p.log_.push_back(line);
      p.tray_chosen = std::move(chosen);
    }
    void set_attention(bool attention) override { p.log_.push_back(attention ? "tray attention" : "tray calm"); }
  };
  struct RecordingDock : Dock {
    RecordingPlatform& p;
    explicit RecordingDock(RecordingPlatform& platform) : p(platform) {}
    // Tests whether a count is present, not its value: no count gives "badge -", and a count of 3
    // with the flag gives "badge 3 flag".
    void set_badge(const Badge& badge) override {
      p.log_.push_back("badge " + (badge.count ? std::to_string(*badge.count) : std::string("-")) +
                    (badge.flag ? " flag" : ""));
    }
  };
  struct Login : LoginStart {
    RecordingPlatform& p;
    explicit Login(RecordingPlatform& platform) : p(platform) {}
    bool enabled() override { return false; }
    // The request is logged even when login_fails makes it fail, and enabled() goes on answering
    // false whatever was set.
    Result<void> set(bool on, const std::vector<std::string>& arguments) override {
      std::string line = std::string("start at login ") + (on ? "on" : "off");
      for (const auto& argument : arguments) line += " " + argument;
      p.log_.push_back(line);
      if (p.login_fails) return fail("no autostart folder");
      return {};
    }
  };
  struct RecordingSpelling : Spelling {
    RecordingPlatform& p;
    explicit RecordingSpelling(RecordingPlatform& platform) : p(platform) {}
    // Answers within the call. The dereference relies on spelling() handing out this object only
    // while dictionaries has a value.
    void list(std::function<void(std::vector<std::string>)> installed) override { installed(*p.dictionaries); }
    void use(const std::vector<std::string>& tags) override {
      std::string line = "spelling in";
      for (const auto& tag : tags) line += " " + tag;
      p.log_.push_back(line);
    }
  };
  struct RecordingPresence : Presence {
    RecordingPlatform& p;
    explicit RecordingPresence(RecordingPlatform& platform) : p(platform) {}
    struct RecordingWatch : Watch {
      Log& log;
      explicit RecordingWatch(Log& l) : log(l) {}
      // Destruction is how a watch ends, so this line shows when the shell let go of it. It refers
      // to the log directly and does not need the platform to be alive.
      ~RecordingWatch() override { log.push_back("presence watch ended"); }
    };
    std::unique_ptr<Watch> watch(std::chrono::milliseconds threshold, std::function<void(bool)> user,
                                 std::function<void(std::string_view, bool)> screen) override {
      p.log_.push_back("presence watch " + std::to_string(threshold.count()) + " ms");
      p.presence_user = std::move(user);
      p.presence_screen = std::move(screen);
      return std::make_unique<RecordingWatch>(p.log_);
    }
  };
  // These helpers keep a reference to the platform, so it must stay at one address. They are built
  // before log_ is bound, so their constructors may store the reference but not log.
  RecordingPresence presence_{*this};
  Tray tray_{*this};
  RecordingSpelling spelling_{*this};
  RecordingDock dock_{*this};
  Login login_{*this};

  // Armed for as long as the shell holds it.
  struct Timer : PlatformTimer {
    std::shared_ptr<std::function<void()>> due;
  };

  Log& log_;
  bool start_fails_;
  int status_ = -1;
  std::vector<std::weak_ptr<std::function<void()>>> timers_;
  std::function<void(bool)> network_;
};

}  // namespace tessivo::shell
