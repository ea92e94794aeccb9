// What a window session makes of its page's events: navigations decided by
// the program's hook then the facilities, downloads traced back to what
// started them, permissions, and the last window's close; checked on a
// recording platform.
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
#include "tests/unit/recording_app.h"

namespace tessivo::shell {
namespace {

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
