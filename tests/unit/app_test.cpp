// How the shell assembles and starts an application, checked on a recording
// platform instead of a window system.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/app.h"
#include "shell/facilities/opener_facility.h"
#include "shell/url/url.h"
#include "tests/unit/recording_platform.h"

namespace tessivo::shell {
namespace {


class RecordingFacility : public Facility {
 public:
  RecordingFacility(Log& log, std::string name, bool fails = false, bool vetoes = false)
      : log_(log), name_(std::move(name)), fails_(fails), vetoes_(vetoes) {}
  std::string_view name() const override { return name_; }
  Result<void> initialise(AppHandle) override {
    log_.push_back("initialise " + name_);
    if (fails_) return fail("broken");
    return {};
  }
  std::string page_script() const override { return "/* " + name_ + " */"; }
  bool allows_navigation(const url::Url& address) override {
    log_.push_back(name_ + " asked about " + address.href());
    return !vetoes_;
  }
  void window_destroyed(std::string_view label) override { log_.push_back(name_ + " saw " + std::string(label) + " go"); }

 private:
  Log& log_;
  std::string name_;
  bool fails_;
  bool vetoes_;
};

AppConfig config() {
  AppConfig c;
  c.package.display_name = "Tessivo";
  return c;
}

// An application on a recording platform, run, with the window "main" on
// https://service.example/ as `window` sets it up, and `facilities`.
struct Built {
  Log log;
  RecordingPlatform* platform = nullptr;
  std::optional<App> app;
  WindowEvents& events() { return platform->last->events; }
};

void build(Built& b, std::function<void(WindowBuilder&)> window,
           std::vector<std::unique_ptr<Facility>> facilities = {}, AppConfig c = config()) {
  auto platform = std::make_unique<RecordingPlatform>(b.log);
  b.platform = platform.get();
  AppBuilder builder(std::move(platform));
  for (auto& f : facilities) builder.facility(std::move(f));
  auto app = builder
                 .setup([&window](App& a) -> Result<void> {
                   WindowBuilder main(a.handle(), "main", *url::Url::parse("https://service.example/"));
                   if (window) window(main);
                   auto built = main.build();
                   if (!built) return Unexpected(built.error());
                   return {};
                 })
                 .build(std::move(c));
  ASSERT_TRUE(app);
  b.app.emplace(std::move(*app));
  b.app->run();
}

TEST(AppBuilder, StartsFacilitiesInOrderAroundThePlatformThenRunsSetupOnce) {
  Log log;
  auto platform = std::make_unique<RecordingPlatform>(log);
  int setups = 0;
  auto app = AppBuilder(std::move(platform))
                 .facility(std::make_unique<RecordingFacility>(log, "first"))
                 .facility(std::make_unique<RecordingFacility>(log, "second"))
                 .setup([&](App&) -> Result<void> {
                   ++setups;
                   log.push_back("setup");
                   return {};
                 })
                 .build(config());
  ASSERT_TRUE(app);
  app->run();
  EXPECT_EQ(setups, 1);
  EXPECT_EQ(log, (Log{"platform start, menu of 6", "initialise first", "initialise second", "run", "setup"}));
}

TEST(AppBuilder, AFacilityThatFailsStopsTheBuildAndTheOnesAfterIt) {
  Log log;
  auto app = AppBuilder(std::make_unique<RecordingPlatform>(log))
                 .facility(std::make_unique<RecordingFacility>(log, "first", /*fails=*/true))
                 .facility(std::make_unique<RecordingFacility>(log, "second"))
                 .build(config());
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error().message, "facility \"first\": broken");
  EXPECT_EQ(log.back(), "initialise first");
}

// The menu's "start at login" runs what the program says, never what the
// platform would guess; a failure leaves the check mark as it was.
TEST(AppBuilder, StartAtLoginRunsTheProgramsOwnArguments) {
  Log log;
  auto platform = std::make_unique<RecordingPlatform>(log);
  auto* recording = platform.get();
  auto app = AppBuilder(std::move(platform)).start_at_login({"--hidden"}).build(config());
  ASSERT_TRUE(app);
  log.clear();
  EXPECT_TRUE(recording->platform_events.start_at_login(true));
  EXPECT_TRUE(recording->platform_events.start_at_login(false));
  recording->login_fails = true;
  EXPECT_FALSE(recording->platform_events.start_at_login(true));
  EXPECT_EQ(log, (Log{"start at login on --hidden", "start at login off --hidden", "start at login on --hidden"}));
}

// The program's menu sits before the help menu, takes the place of the one
// with its id, reaches the platform only when it changed, and its items
// come back to the program's hook.
TEST(AppBuilder, TheProgramsMenuComesBeforeHelpAndItsItemsReachItsHook) {
  Log log;
  auto platform = std::make_unique<RecordingPlatform>(log);
  auto* recording = platform.get();
  std::vector<std::string> chosen;
  auto app = AppBuilder(std::move(platform))
                 .on_menu_item([&](AppHandle, const std::string& id, std::optional<bool> checked) {
                   chosen.push_back(id + (checked ? (*checked ? " on" : " off") : ""));
                 })
                 .build(config());
  ASSERT_TRUE(app);
  const auto handle = app->handle();
  Menu profiles{.title = "Profiles", .sections = {{{.label = "New", .id = "new"}}}, .id = "profiles"};
  handle.set_program_menu(profiles);
  ASSERT_EQ(recording->menu_bar.size(), 7u);
  EXPECT_EQ(recording->menu_bar[5].title, "Profiles");
  EXPECT_EQ(recording->menu_bar[6].title, "Help");
  log.clear();
  handle.set_program_menu(profiles);  // the same: nothing to do
  profiles.sections[0].push_back({.label = "Work", .id = "work", .checked = true});
  handle.set_program_menu(profiles);
  EXPECT_EQ(log, (Log{"menu bar of 7"}));
  EXPECT_EQ(recording->menu_bar[5].sections[0].size(), 2u);
  recording->platform_events.menu_item("new", std::nullopt);
  recording->platform_events.menu_item("work", false);
  EXPECT_EQ(chosen, (std::vector<std::string>{"new", "work off"}));
  // Another program menu of its own comes before help too.
  handle.set_program_menu({.title = "Tools", .id = "tools"});
  EXPECT_EQ(recording->menu_bar[6].title, "Tools");
  EXPECT_EQ(recording->menu_bar[7].title, "Help");
}

TEST(AppBuilder, APlatformThatCannotStartIsABuildError) {
  Log log;
  auto app = AppBuilder(std::make_unique<RecordingPlatform>(log, /*start_fails=*/true))
                 .facility(std::make_unique<RecordingFacility>(log, "first"))
                 .build(config());
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error().message, "cannot open display");
  EXPECT_EQ(log, (Log{"platform start, menu of 6"}));
}

// A window's navigations go to its hook first, then to every facility; the
// first refusal is final, an address that does not parse goes on, and
// hand-offs leave through the opener facility.
TEST(WindowBuilder, NavigationIsDecidedByTheHookThenTheFacilities) {
  Built b;
  auto& log = b.log;
  std::vector<std::unique_ptr<Facility>> facilities;
  facilities.push_back(std::make_unique<RecordingFacility>(log, "first"));
  facilities.push_back(std::make_unique<RecordingFacility>(log, "vetoing", false, /*vetoes=*/true));
  facilities.push_back(std::make_unique<OpenerFacility>());
  build(
      b,
      [&](WindowBuilder& w) {
        w.title("Tessivo").inner_size(1280, 840).on_navigation([&](const url::Url& u) {
          log.push_back("hook asked about " + u.href());
          if (u.host() == std::optional<std::string_view>("service.example")) return NavigationVerdict::Allow;
          if (u.scheme() == "ftp") return NavigationVerdict::Refuse;
          return NavigationVerdict::HandOff;
        });
      },
      std::move(facilities));
  auto* recorder = b.platform;
  ASSERT_TRUE(recorder->last);
  EXPECT_NE(std::find(log.begin(), log.end(), "window main https://service.example/ \"Tessivo\" 1280x840"), log.end());

  auto& decide = recorder->last->events.decide_navigation;
  const NavigationContext click{true, false, false}, script{false, false, false};
  log.clear();
  EXPECT_EQ(decide("https://elsewhere.example/a?b#c", click), NavigationAction::Ignore);
  EXPECT_EQ(log, (Log{"hook asked about https://elsewhere.example/a?b#c", "open https://elsewhere.example/a?b#c"}));
  log.clear();
  EXPECT_EQ(decide("ftp://elsewhere.example/", click), NavigationAction::Ignore);
  EXPECT_EQ(log, (Log{"hook asked about ftp://elsewhere.example/"}));
  log.clear();
  EXPECT_EQ(decide("https://service.example/a", script), NavigationAction::Ignore);
  EXPECT_EQ(log, (Log{"hook asked about https://service.example/a", "first asked about https://service.example/a",
                      "vetoing asked about https://service.example/a"}));
  log.clear();
  EXPECT_EQ(decide("http://[::1", script), NavigationAction::Load);  // does not parse
  EXPECT_TRUE(log.empty());

  // Unasked, a web address leaves only if the platform finds the main frame was its target.
  log.clear();
  EXPECT_EQ(decide("https://elsewhere.example/", script), NavigationAction::BlockAndReportIfMainFrame);
  EXPECT_EQ(log, (Log{"hook asked about https://elsewhere.example/"}));
  log.clear();
  recorder->last->events.main_frame_blocked("https://elsewhere.example/", true);
  EXPECT_EQ(log, (Log{"hook asked about https://elsewhere.example/", "open https://elsewhere.example/"}));
  // The opener takes only the four schemes, whatever a hook says.
  log.clear();
  EXPECT_EQ(decide("javascript:alert(1)", click), NavigationAction::Ignore);
  EXPECT_EQ(log, (Log{"hook asked about javascript:alert(1)"}));

  // Another click, within half a second of the one before, hands nothing over.
  const NavigationContext another_click{true, false, false, 7};
  log.clear();
  EXPECT_EQ(decide("https://elsewhere.example/1", another_click), NavigationAction::Ignore);
  EXPECT_EQ(log, (Log{"hook asked about https://elsewhere.example/1"}));
  // Unasked main-frame hand-offs: a few, then no more for a while.
  log.clear();
  for (int i = 0; i < 5; ++i)
    recorder->last->events.main_frame_blocked("https://elsewhere.example/n" + std::to_string(i), true);
  // The one above and these two make the three of a burst.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("open "); }), 2);
  EXPECT_NE(std::find(log.begin(), log.end(), "open https://elsewhere.example/n1"), log.end());
}

// An address the hook upgrades loads over https in the main frame only:
// an embedded frame's navigation to it is blocked and never reported.
TEST(WindowBuilder, AnAddressTheHookUpgradesLoadsAsHttpsOnlyWhenTheMainFrameAskedForIt) {
  Built b;
  build(b, [](WindowBuilder& w) {
    w.on_navigation([](const url::Url& u) {
      return u.scheme() == "http" ? NavigationVerdict::Upgrade : NavigationVerdict::Allow;
    });
  });
  auto& log = b.log;
  auto* recorder = b.platform;
  auto& events = b.events();
  log.clear();
  EXPECT_EQ(events.decide_navigation("http://service.example:8080/a?b#c", NavigationContext{false, false, false}),
            NavigationAction::BlockAndReportIfMainFrame);
  EXPECT_TRUE(log.empty());
  // The main frame's own load was blocked: its secure form goes in its place.
  events.main_frame_blocked("http://service.example:8080/a?b#c", true);
  EXPECT_EQ(log, (Log{"timer 0 ms"}));
  recorder->fire_timers();
  EXPECT_EQ(log, (Log{"timer 0 ms", "load https://service.example/a?b#c"}));
  // One that could not be blocked is not known to be the main frame's.
  log.clear();
  events.main_frame_blocked("http://service.example/frame", false);
  recorder->fire_timers();
  EXPECT_TRUE(log.empty());
  // A new window the user asked for is this window.
  EXPECT_EQ(events.decide_navigation("http://service.example/n", NavigationContext{true, false, true, 3}),
            NavigationAction::Ignore);
  recorder->fire_timers();
  EXPECT_EQ(log, (Log{"timer 0 ms", "load https://service.example/n"}));
  // A new window nobody asked for opens nothing, secure or not.
  log.clear();
  EXPECT_EQ(events.decide_navigation("http://service.example/b", NavigationContext{false, false, true}),
            NavigationAction::Ignore);
  EXPECT_TRUE(log.empty());
}

struct Route {
  NavigationVerdict verdict;
  NavigationContext context;
  NavigationAction action;
  bool downloadable = false;
};

TEST(RouteNavigation, Table) {
  using V = NavigationVerdict;
  using A = NavigationAction;
  const NavigationContext click{true, false, false}, script{false, false, false}, redirect{false, true, false},
      new_window_click{true, false, true}, new_window_script{false, false, true};
  const Route cases[] = {
      {V::Allow, click, A::Load},
      {V::Allow, script, A::Load},
      {V::Refuse, click, A::Ignore},
      {V::HandOff, click, A::HandOff},
      // Nobody asked: only the main frame's leaves, whatever the scheme.
      {V::HandOff, script, A::BlockAndReportIfMainFrame},
      {V::HandOff, redirect, A::BlockAndReportIfMainFrame},
      {V::Allow, new_window_click, A::Load},
      {V::HandOff, new_window_click, A::HandOff},
      {V::Allow, new_window_script, A::Ignore},
      {V::HandOff, new_window_script, A::Ignore},
      {V::Refuse, new_window_click, A::Ignore},
      // Loaded over https by the main frame alone, whoever asked.
      {V::Upgrade, click, A::BlockAndReportIfMainFrame},
      {V::Upgrade, script, A::BlockAndReportIfMainFrame},
      {V::Upgrade, redirect, A::BlockAndReportIfMainFrame},
      // A new window the user asked for: the shell loads it here itself.
      {V::Upgrade, new_window_click, A::Ignore},
      {V::Upgrade, new_window_script, A::Ignore},
      // A file the service's page made or wrote out: only as a download,
      // and never in a new window.
      {V::Refuse, click, A::LoadOnlyAsDownload, true},
      {V::Refuse, script, A::LoadOnlyAsDownload, true},
      {V::Refuse, new_window_click, A::Ignore, true},
      {V::Refuse, new_window_script, A::Ignore, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(route_navigation(cases[i].verdict, cases[i].context, cases[i].downloadable), cases[i].action)
        << "case " << i;
}

TEST(RouteNavigation, WhatMayBeDownloadedWithoutBeingShown) {
  const ServiceOrigins service({"https://service.example", "https://www.service.example"});
  const std::pair<const char*, bool> cases[] = {
      {"data:text/plain,x", true},
      {"data:text/html,<script>x</script>", true},
      {"blob:https://service.example/0b5c", true},
      {"blob:https://www.service.example/0b5c", true},
      {"blob:https://other.example/0b5c", false},
      {"blob:https://service.example.other.example/0b5c", false},
      {"blob:null/0b5c", false},
      {"blob:data:x", false},
      {"about:blank", false},
      {"https://service.example/file.pdf", false},
      {"file:///etc/passwd", false},
  };
  for (const auto& [address, downloadable] : cases)
    EXPECT_EQ(downloadable_without_showing(*url::Url::parse(address), service), downloadable) << address;
}

TEST(SecureForm, SchemeAndPortChangeAndNothingElse) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://service.localhost/", "https://service.localhost/"},
      {"http://service.localhost:8080/a/b?c=d&e#f", "https://service.localhost/a/b?c=d&e#f"},
      {"http://service.localhost:80/?", "https://service.localhost/?"},
      {"http://user:pw@service.localhost/x", "https://user:pw@service.localhost/x"},
      {"http://user@service.localhost/x#", "https://user@service.localhost/x#"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(secure_form(*url::Url::parse(in)), out) << in;
}

TEST(ActionBudget, OnePerUserActionHalfASecondApartAndAFewUnasked) {
  using namespace std::chrono_literals;
  ActionBudget budget;
  const auto t0 = ActionBudget::Clock::time_point{} + 1000s;
  const struct {
    std::uint64_t action;
    int at_ms;
    bool allowed;
  } asked[] = {
      {1, 0, true},
      {1, 2000, false},  // the same click again, however late
      {2, 2000, true},
      {3, 2100, false},  // another action, too soon after the one before
      {3, 2600, true},   // the same one, once the half second is over
      {4, 3099, false},
      {4, 3100, true},
  };
  for (const auto& c : asked)
    EXPECT_EQ(budget.asked(c.action, t0 + std::chrono::milliseconds(c.at_ms)), c.allowed)
        << "action " << c.action << " at " << c.at_ms << " ms";

  // (seconds after t0, allowed?)
  const std::pair<int, bool> unasked[] = {{0, true},   {0, true},   {0, true},   {0, false},  {5, false},
                                          {10, true},  {11, false}, {20, true},  {20, false}, {100, true},
                                          {100, true}, {100, true}, {100, false}};
  for (auto [at, allowed] : unasked)
    EXPECT_EQ(budget.unasked(t0 + std::chrono::seconds(at)), allowed) << "at +" << at << " s";
}

// What a window's pages ask of the desktop: downloads and permissions, as
// the shell judges them from what the platform reports.
class PageRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppConfig c = config();
    c.deployment.service_origin = "https://service.example";
    c.deployment.secondary_service_origin = "https://www.service.example";
    build(
        b_,
        [this](WindowBuilder& w) {
          w.on_navigation([](const url::Url& u) {
             if (u.host() == std::optional<std::string_view>("service.example")) return NavigationVerdict::Allow;
             return u.scheme() == "https" ? NavigationVerdict::HandOff : NavigationVerdict::Refuse;
           }).on_download([this](const std::vector<DownloadReport>& burst) {
            std::string line = "burst:";
            for (const auto& r : burst) line += " " + r.name + (r.complete ? "" : "(failed)");
            b_.log.push_back(line);
          });
        },
        {}, c);
    recorder_ = b_.platform;
    b_.log.clear();
  }
  WindowEvents& events() { return b_.events(); }

  Built b_;
  Log& log_ = b_.log;
  RecordingPlatform* recorder_ = nullptr;
};

TEST_F(PageRequestsTest, ADownloadIsTracedBackToTheNavigationThatStartedIt) {
  const NavigationContext script{false, false, false}, click{true, false, false, 4};
  // A click's download of another host is the user's own; a script's is not.
  EXPECT_EQ(events().decide_navigation("https://service.example/export", click), NavigationAction::Load);
  EXPECT_TRUE(events().decide_download("https://service.example/export", std::nullopt, 0));
  EXPECT_FALSE(events().decide_download("https://elsewhere.example/g.pdf", std::nullopt, 0)) << "nobody asked";
  // The engine's blob: and data: addresses never show as pages, but may be downloaded.
  EXPECT_EQ(events().decide_navigation("blob:https://service.example/0b5c", script),
            NavigationAction::LoadOnlyAsDownload);
  EXPECT_EQ(events().decide_navigation("data:text/csv,a;b", script), NavigationAction::LoadOnlyAsDownload);
  EXPECT_EQ(events().decide_navigation("blob:https://elsewhere.example/0b5c", script), NavigationAction::Ignore);
  EXPECT_EQ(events().decide_navigation("blob:https://service.example/0b5c", NavigationContext{true, false, true, 6}),
            NavigationAction::Ignore)
      << "never in a new window";
  EXPECT_FALSE(events().decide_download("data:text/csv,a;b", std::nullopt, 0)) << "a script's data: address";
  EXPECT_FALSE(events().decide_download("not an address", std::nullopt, 0));
}

TEST_F(PageRequestsTest, ADownloadTheUserAskedForFromTheMenuMayComeFromAnywhere) {
  EXPECT_TRUE(events().decide_download("https://elsewhere.example/f.pdf", NavigationContext{true, false, false, 5}, 0));
  EXPECT_FALSE(events().decide_download("https://elsewhere.example/f.pdf", NavigationContext{true, false, false, 5}, 0))
      << "the same action again";
}

TEST_F(PageRequestsTest, DownloadsThatEndTogetherAreOneReport) {
  events().download_done({true, "a.pdf", "/d/a.pdf"});
  events().download_done({false, "b.pdf", ""});
  events().download_done({true, "c.pdf", "/d/c.pdf"});
  EXPECT_EQ(log_, (Log{"timer 1000 ms"}));
  recorder_->fire_timers();
  EXPECT_EQ(log_, (Log{"timer 1000 ms", "burst: a.pdf b.pdf(failed) c.pdf"}));
  log_.clear();
  events().download_done({true, "d.pdf", "/d/d.pdf"});
  recorder_->fire_timers();
  EXPECT_EQ(log_, (Log{"timer 1000 ms", "burst: d.pdf"}));
}

TEST_F(PageRequestsTest, ARememberedPermissionIsNotGivenWhileAFrameOfAnotherOriginIsInThePage) {
  using K = PermissionKind;
  using A = PermissionAnswer;
  const auto load = [&](const char* address) {
    events().response_shown(address, true);
    events().page_replaced(address);
  };
  load("https://service.example/call");
  EXPECT_EQ(events().decide_permission(K::Microphone, "https://service.example/call"), A::Ask);
  events().permission_answered(K::Microphone, "https://service.example/call", true);
  EXPECT_EQ(events().decide_permission(K::Microphone, "https://service.example/call"), A::Allow);
  // A frame of the same origin changes nothing; one of another does, until the next page.
  events().response_shown("https://service.example/widget", false);
  EXPECT_EQ(events().decide_permission(K::Microphone, "https://service.example/call"), A::Allow);
  for (const char* frame :
       {"https://service.example:8443/w", "https://www.service.example/w", "about:srcdoc", "not an address"}) {
    load("https://service.example/call");
    events().response_shown(frame, false);
    EXPECT_EQ(events().decide_permission(K::Microphone, "https://service.example/call"), A::Ask) << frame;
    EXPECT_EQ(events().decide_permission(K::Screen, "https://service.example/call"), A::Deny) << frame;
  }
  load("https://service.example/call");
  EXPECT_EQ(events().decide_permission(K::Microphone, "https://service.example/call"), A::Allow);
  // A page brought back whole by Back (no response of its own): its frames
  // are unknown, asked about, and the screen is refused.
  events().page_replaced("https://service.example/call");
  EXPECT_EQ(events().decide_permission(K::Microphone, "https://service.example/call"), A::Ask);
  EXPECT_EQ(events().decide_permission(K::Screen, "https://service.example/call"), A::Deny);
  // What is answered then may have been a frame's question: the service's
  // own answer stays as it was.
  events().permission_answered(K::Microphone, "https://service.example/call", false);
  load("https://service.example/call");
  EXPECT_EQ(events().decide_permission(K::Microphone, "https://service.example/call"), A::Allow);
  // A look-alike page is not the service.
  EXPECT_EQ(events().decide_permission(K::Microphone, "https://service.example.evil.example/"), A::Deny);
}

TEST(WindowBuilder, TheLastWindowClosingEndsTheLoopWithStatusZero) {
  Log log;
  auto platform = std::make_unique<RecordingPlatform>(log);
  auto app = AppBuilder(std::move(platform))
                 .facility(std::make_unique<RecordingFacility>(log, "first"))
                 .setup([](App& a) -> Result<void> {
                   auto window = WindowBuilder(a.handle(), "main", *url::Url::parse("https://service.example/")).build();
                   auto again = WindowBuilder(a.handle(), "main", *url::Url::parse("https://service.example/")).build();
                   EXPECT_FALSE(again);  // labels are unique
                   return {};
                 })
                 .build(config());
  ASSERT_TRUE(app);
  app->run();
  auto handle = app->handle();
  ASSERT_TRUE(handle.window("main"));
  log.clear();
  handle.window("main")->close();
  EXPECT_EQ(log, (Log{"first saw main go", "quit 0"}));
  EXPECT_FALSE(handle.window("main"));
}

}  // namespace
}  // namespace tessivo::shell
