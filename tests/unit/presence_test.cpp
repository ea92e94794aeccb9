// The user's presence as a page learns it (the Idle Detection API): what
// the desktop's reports make of the two states, how often a desktop that
// cannot be watched is asked, and the idle facility between the page, the
// user's answer and the desktop.
#include "shell/policy/presence.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "config/built_in.h"
#include "shell/core/app.h"
#include "shell/bridge/message.h"
#include "shell/facilities/idle_facility.h"
#include "shell/files/translation.h"
#include "shell/url/url.h"
#include "tests/unit/recording_platform.h"

namespace tessivo::shell {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(IdleStates, TheDesktopsReportsAsThePageLearnsThem) {
  using U = UserState;
  using S = ScreenState;
  struct Report {
    char kind;  // u: the user (idle when `on`); s: a lock source says locked when `on`
    bool on;
    const char* source = "";
  };
  const struct {
    const char* name;
    std::vector<Report> reports;
    std::optional<IdleReading> reading;
  } cases[] = {
      {"nothing said yet", {}, std::nullopt},
      {"only the lock said: the user's state unknown", {{'s', false, "logind"}}, std::nullopt},
      {"at the desk", {{'u', false}}, IdleReading{U::Active, S::Unlocked}},
      {"gone past the threshold", {{'u', false}, {'u', true}}, IdleReading{U::Idle, S::Unlocked}},
      {"back", {{'u', true}, {'u', false}}, IdleReading{U::Active, S::Unlocked}},
      {"a locked screen is a user away, whatever their hands did", {{'u', false}, {'s', true, "gnome"}},
       IdleReading{U::Idle, S::Locked}},
      {"locked while any source says so",
       {{'u', false}, {'s', true, "gnome"}, {'s', false, "logind"}},
       IdleReading{U::Idle, S::Locked}},
      {"unlocked once every source says so",
       {{'u', false}, {'s', true, "gnome"}, {'s', true, "logind"}, {'s', false, "gnome"}, {'s', false, "logind"}},
       IdleReading{U::Active, S::Unlocked}},
      {"a source's last word counts", {{'u', true}, {'s', true, "gnome"}, {'s', false, "gnome"}},
       IdleReading{U::Idle, S::Unlocked}},
  };
  for (const auto& c : cases) {
    IdleStates states;
    for (const auto& r : c.reports) {
      if (r.kind == 'u')
        states.user(r.on);
      else
        states.screen(r.source, r.on);
    }
    EXPECT_EQ(states.reading(), c.reading) << c.name;
  }
  EXPECT_EQ(to_string(U::Idle), "idle");
  EXPECT_EQ(to_string(S::Locked), "locked");
}

// A desktop that can only be asked: never sooner than the user could have
// changed state, never in a busy loop, and a return seen within seconds.
TEST(IdleStates, ADesktopThatCanOnlyBeAskedIsAskedSeldom) {
  const struct {
    milliseconds idle, threshold, next;
  } cases[] = {
      {milliseconds(0), seconds(60), seconds(60)},            // just acted: not idle for a minute at least
      {seconds(45), seconds(60), seconds(15)},                // fifteen seconds from the threshold
      {milliseconds(59'500), seconds(60), seconds(1)},        // never less than a second
      {seconds(60), seconds(60), seconds(5)},                 // idle: back seen within five seconds
      {seconds(3600), seconds(60), seconds(5)},
      {seconds(600), std::chrono::minutes(5), seconds(25)},    // a twelfth of a longer threshold
      {std::chrono::hours(2), std::chrono::hours(1), seconds(30)},  // at most half a minute
      {std::chrono::hours(2), std::chrono::hours(6), std::chrono::hours(4)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(next_idle_poll(c.idle, c.threshold), c.next) << c.idle.count() << " of " << c.threshold.count();
}

TEST(IdleStates, TheKeptAnswerIsOneOfTwoWordsOrNone) {
  EXPECT_EQ(read_idle_permission("granted\n"), IdlePermission::Granted);
  EXPECT_EQ(read_idle_permission("denied\n"), IdlePermission::Denied);
  for (const char* other : {"", "granted", "GRANTED\n", "granted\ngranted\n", "prompt\n", "yes\n"})
    EXPECT_EQ(read_idle_permission(other), IdlePermission::Prompt) << other;
}

class IdleFacilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessivo-idle-XXXXXX";
    state_ = ::mkdtemp(pattern);
    start();
  }
  void TearDown() override {
    app_.reset();
    fs::remove_all(state_);
  }

  void start() {
    app_.reset();
    auto platform = std::make_unique<RecordingPlatform>(log_);
    platform_ = platform.get();
    platform_->state = state_;
    auto app = AppBuilder(std::move(platform))
                   .facility(std::make_unique<IdleFacility>())
                   .setup([](App& a) -> Result<void> {
                     auto window =
                         WindowBuilder(a.handle(), "main", *url::Url::parse("https://service.localhost/")).build();
                     if (!window) return Unexpected(window.error());
                     return {};
                   })
                   .build(config::built_in());
    ASSERT_TRUE(app);
    app_.emplace(std::move(*app));
    app_->run();
    window_ = platform_->last;
  }

  // A page's call, from `origin`, as the bridge passes it on.
  Result<Json, std::string> call(const std::string& command, Json args, std::string origin = "https://service.localhost",
                                 const std::string& page = "p1") {
    // A question's answer comes after this returns: the reply outlives the call.
    auto outcome = std::make_shared<Result<Json, std::string>>(Unexpected(std::string("no answer yet")));
    Json inner = {{"id", 1}, {"cmd", "plugin:idle|" + command}, {"args", std::move(args)}};
    window_->events.bridge_message(encode_invoke(page, origin + "/", origin, inner.dump()),
                                   [outcome](std::string reply) {
                                     auto r = Json::parse(reply);
                                     if (r["ok"])
                                       *outcome = r["value"];
                                     else
                                       *outcome = Unexpected(r["error"].get<std::string>());
                                   });
    return *outcome;
  }

  // What the page heard on its channels since last asked: its bridge end
  // asks again, and hears what comes meanwhile or later.
  Json heard() {
    if (Json before = std::exchange(received_, nullptr); !before.is_null()) return before;
    window_->events.bridge_message(encode_listen("p1"), [this](std::string reply) {
      received_ = Json::parse(reply, nullptr, false);
      if (received_.is_discarded()) received_ = nullptr;  // a listen that another took the place of
    });
    return std::exchange(received_, nullptr);
  }
  Json received_;

  std::string kept() {
    std::ifstream in(state_ + "/idle-detection");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  const MenuItem* menu_item() {
    for (const auto& menu : platform_->menu_bar)
      for (const auto& section : menu.sections)
        for (const auto& item : section)
          if (item.id == "idle-detection") return &item;
    return nullptr;
  }

  std::string state_;
  Log log_;
  RecordingPlatform* platform_ = nullptr;
  std::shared_ptr<RecordingWindow> window_;
  std::optional<App> app_;
};

TEST_F(IdleFacilityTest, OnlyTheServicesOwnPagesAreAnswered) {
  for (const char* origin : {"tessivo://localhost", "https://sub.service.localhost", "https://other.localhost"}) {
    for (const char* command : {"permission", "request_permission", "start"}) {
      const auto answer = call(command, {{"threshold", 60000}, {"handler", "__CHANNEL__:1"}}, origin);
      ASSERT_FALSE(answer) << origin << " " << command;
      EXPECT_NE(answer.error().find("not allowed"), std::string::npos) << origin << ": " << answer.error();
    }
  }
  EXPECT_TRUE(window_->bar_questions.empty());
  EXPECT_TRUE(std::none_of(log_.begin(), log_.end(), [](const auto& l) { return l.starts_with("presence"); }));
}

TEST_F(IdleFacilityTest, NothingIsReadBeforeTheUserAllowedIt) {
  EXPECT_EQ(*call("permission", Json::object()), "prompt");
  const auto refused = call("start", {{"threshold", 60000}, {"handler", "__CHANNEL__:1"}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("NotAllowedError: ")) << refused.error();
  EXPECT_TRUE(std::none_of(log_.begin(), log_.end(), [](const auto& l) { return l.starts_with("presence"); }));
  // Asked once for the pages that ask meanwhile; refused, kept refused.
  auto first = call("request_permission", Json::object());
  auto second = call("request_permission", Json::object());
  ASSERT_EQ(window_->bar_questions.size(), 1u);
  EXPECT_EQ(window_->bar_questions[0], tr("Let {0} know when you are away?", {"service.localhost"}));
  window_->bar_answer(false);
  EXPECT_EQ(kept(), "denied\n");
  EXPECT_EQ(*call("request_permission", Json::object()), "denied");
  EXPECT_EQ(window_->bar_questions.size(), 1u);
  EXPECT_FALSE(call("start", {{"threshold", 60000}, {"handler", "__CHANNEL__:1"}}));
}

TEST_F(IdleFacilityTest, AQuestionTheUserNeverAnsweredIsAskedAgain) {
  (void)call("request_permission", Json::object());
  window_->bar_answer(std::nullopt);  // the page went first
  EXPECT_EQ(kept(), "");
  EXPECT_EQ(*call("permission", Json::object()), "prompt");
  EXPECT_EQ(menu_item(), nullptr);
  (void)call("request_permission", Json::object());
  EXPECT_EQ(window_->bar_questions.size(), 2u);
}

TEST_F(IdleFacilityTest, AllowedTheStatesReachThePageAsTheyChangeUntilTakenBack) {
  (void)call("request_permission", Json::object());
  window_->bar_answer(true);
  EXPECT_EQ(kept(), "granted\n");
  ASSERT_NE(menu_item(), nullptr);
  EXPECT_EQ(menu_item()->checked, true);
  // Thresholds under a minute or past a day are refused.
  for (const Json& threshold : {Json(59999), Json(-1), Json(60000.5), Json("60000"), Json(86400001)})
    EXPECT_FALSE(call("start", {{"threshold", threshold}, {"handler", "__CHANNEL__:1"}})) << threshold;
  ASSERT_TRUE(call("start", {{"threshold", 120000}, {"handler", "__CHANNEL__:1"}}));
  EXPECT_EQ(log_.back(), "presence watch 120000 ms");
  heard();
  platform_->presence_screen("logind", false);
  EXPECT_EQ(heard(), nullptr);  // nothing of the user yet: nothing to say
  platform_->presence_user(false);
  const Json first = heard();
  ASSERT_TRUE(first.is_array()) << first;
  EXPECT_EQ(first.dump(), R"([[1,{"screenState":"unlocked","userState":"active"}]])");
  platform_->presence_user(false);  // no change, nothing said
  EXPECT_EQ(heard(), nullptr);
  platform_->presence_screen("gnome-screensaver", true);
  EXPECT_EQ(heard().dump(), R"([[1,{"screenState":"locked","userState":"idle"}]])");
  // Taken back from the menu: the watch ends at once, and the answer is kept.
  log_.clear();
  platform_->platform_events.menu_item("idle-detection", false);
  EXPECT_NE(std::find(log_.begin(), log_.end(), "presence watch ended"), log_.end());
  EXPECT_EQ(kept(), "denied\n");
  EXPECT_EQ(menu_item()->checked, false);
  EXPECT_FALSE(call("start", {{"threshold", 60000}, {"handler", "__CHANNEL__:1"}}));
}

// A page that starts detectors in a loop holds a few of the desktop's
// watches, not one per call.
TEST_F(IdleFacilityTest, AFloodOfDetectorsHoldsAFewWatches) {
  std::ofstream(state_ + "/idle-detection") << "granted\n";
  start();
  std::size_t started = 0;
  for (int i = 0; i < 100; ++i) started += bool(call("start", {{"threshold", 60000}, {"handler", "__CHANNEL__:1"}}));
  EXPECT_EQ(started, IdleFacility::kMaxDetectors);
  EXPECT_EQ(std::count_if(log_.begin(), log_.end(), [](const auto& l) { return l.starts_with("presence watch 60000"); }),
            static_cast<long>(IdleFacility::kMaxDetectors));
  // Stopped, they make room again.
  ASSERT_TRUE(call("stop", {{"id", 1}}));
  EXPECT_TRUE(call("start", {{"threshold", 60000}, {"handler", "__CHANNEL__:1"}}));
}

TEST_F(IdleFacilityTest, TheAnswerHoldsForTheNextRunAndAPageThatGoesTakesItsDetectors) {
  std::ofstream(state_ + "/idle-detection") << "granted\n";
  start();
  EXPECT_EQ(*call("permission", Json::object()), "granted");
  EXPECT_EQ(*call("request_permission", Json::object()), "granted");
  EXPECT_TRUE(window_->bar_questions.empty());
  ASSERT_TRUE(call("start", {{"threshold", 60000}, {"handler", "__CHANNEL__:1"}}));
  // Another page's stop does not stop it; the page's own replacement does.
  ASSERT_TRUE(call("stop", {{"id", 1}}, "https://service.localhost", "p2"));
  EXPECT_NE(log_.back(), "presence watch ended");
  window_->events.page_replaced("https://service.localhost/other");
  EXPECT_EQ(log_.back(), "presence watch ended");
}

}  // namespace
}  // namespace tessivo::shell
