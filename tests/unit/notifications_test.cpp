// The notification facility: its records, its commands and the answers it
// turns into page events, with a recording delivery instead of a desktop.
#include <gtest/gtest.h>

#include <memory>

#include "config/built_in.h"
#include "notifications/delivery.h"
#include "notifications/freedesktop_mapping.h"
#include "notifications/kept_pictures.h"
#include "notifications/notification_facility.h"
#include "notifications/options.h"
#include "notifications/page_notification.h"
#include "notifications/registry.h"
#include "shell/core/app.h"
#include "shell/bridge/message.h"
#include "shell/files/translation.h"
#include "shell/url/url.h"
#include "tests/unit/recording_platform.h"

namespace tessivo::notifications {
namespace {

std::int32_t fixed_id() { return 77; }

struct OptionCase {
  const char* json;
  const char* error;  // nullptr when it decodes; otherwise a part of the message
};

TEST(NotificationOptions, DecodesByTheTable) {
  const OptionCase cases[] = {
      {R"({})", nullptr},
      {R"({"title":"Bonjour","body":null,"unknown":[1,2]})", nullptr},
      {R"({"id":-2147483648})", nullptr},
      {R"({"id":2147483647})", nullptr},
      {R"({"id":2147483648})", "key \"id\": a 32-bit integer is out of range"},
      {R"({"id":1.5})", "key \"id\": expected a 32-bit integer, found a number with a fraction"},
      {R"({"id":"7"})", "key \"id\": expected a 32-bit integer, found a string"},
      {R"({"id":null})", "key \"id\": expected a 32-bit integer, found null"},
      {R"({"title":5})", "key \"title\": expected a string or null, found a number"},
      {R"({"silent":null})", "key \"silent\": expected a boolean, found null"},
      {R"({"ongoing":"yes"})", "key \"ongoing\": expected a boolean, found a string"},
      {R"({"inboxLines":["a",2]})", "key \"inboxLines\": item 1: expected a string, found a number"},
      {R"({"inboxLines":null})", "key \"inboxLines\": expected a list, found null"},
      {R"({"extra":[]})", "key \"extra\": expected an object, found a list"},
      {R"({"extra":{"deep":{"x":[1,{"y":null}]}}})", nullptr},
      {R"({"when":-9223372036854775808})", nullptr},
      {R"({"when":null})", nullptr},
      {R"({"when":1.25})", "key \"when\": expected a 64-bit integer"},
      {R"({"attachments":[{"id":"a","url":"https://x.example/a.png"}]})", nullptr},
      {R"({"attachments":[{"id":"a"}]})", "key \"attachments\": item 0: key \"url\": missing"},
      {R"({"attachments":[{"id":"a","url":"not a url"}]})", "key \"url\": expected an absolute URL"},
      {R"({"attachments":[{"id":"a","url":"/relative"}]})", "key \"url\": expected an absolute URL"},
      {R"({"schedule":null})", nullptr},
      {R"({"schedule":{"at":{"date":"2026-12-17T09:30:00.000Z","repeating":false,"allowWhileIdle":false}}})", nullptr},
      {R"({"schedule":{"at":{"date":"2026-12-17"}}})", nullptr},
      {R"({"schedule":{"at":{"date":"17/12/2026"}}})", "expected an ISO 8601 date"},
      {R"({"schedule":{"at":{"date":"2026-13-01T00:00Z"}}})", "expected an ISO 8601 date"},
      {R"({"schedule":{"interval":{"interval":{"hour":1,"minute":30},"allowWhileIdle":true}}})", nullptr},
      {R"({"schedule":{"interval":{"interval":{"hour":"1"}}}})", "key \"hour\": expected an integer"},
      {R"({"schedule":{"every":{"interval":"twoWeeks","count":2,"allowWhileIdle":false}}})", nullptr},
      {R"({"schedule":{"every":{"interval":"fortnight","count":2}}})", "expected one of year"},
      {R"({"schedule":{}})", "expected exactly one of \"at\", \"interval\" and \"every\""},
      {R"({"schedule":{"at":{"date":"2026-12-17"},"every":{"interval":"day","count":1}}})", "exactly one of"},
      {R"([])", "expected an object, found a list"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_options(Json::parse(c.json), fixed_id);
    if (c.error == nullptr) {
      EXPECT_TRUE(decoded) << c.json << ": " << (decoded ? "" : decoded.error());
    } else {
      ASSERT_FALSE(decoded) << c.json;
      EXPECT_NE(decoded.error().find(c.error), std::string::npos) << c.json << " gave: " << decoded.error();
    }
  }
}

TEST(NotificationOptions, AnAbsentIdIsFreshAndRandom) {
  EXPECT_EQ(decode_options(Json::object(), fixed_id)->id, 77);
  std::set<std::int32_t> seen;
  for (int i = 0; i < 50; ++i) seen.insert(decode_options(Json::object())->id);
  EXPECT_GT(seen.size(), 45u);
}

TEST(NotificationOptions, WritesAllKeysInByteOrderWithDefaults) {
  auto options = decode_options(Json::parse(R"({
      "id": 5, "title": "Réunion", "silent": true, "actionTypeId": "invite",
      "schedule": {"every": {"interval": "day", "count": 2}},
      "attachments": [{"url": "https://x.example/a.png", "id": "img"}],
      "extra": {"z": 1, "a": {"y": true, "b": null}}, "inboxLines": ["l1"]})"));
  ASSERT_TRUE(options);
  EXPECT_EQ(encode_options(*options).dump(),
            R"({"actionTypeId":"invite","attachments":[{"id":"img","url":"https://x.example/a.png"}],)"
            R"("autoCancel":false,"body":null,"channelId":null,"chronometerCountDown":false,)"
            R"("extra":{"a":{"b":null,"y":true},"z":1},"group":null,"groupSummary":false,"icon":null,)"
            R"("iconColor":null,"id":5,"inboxLines":["l1"],"largeBody":null,"largeIcon":null,"ongoing":false,)"
            R"("schedule":{"every":{"allowWhileIdle":false,"count":2,"interval":"day"}},"silent":true,)"
            R"("sound":null,"summary":null,"title":"Réunion","usesChronometer":false,"when":null})");
  EXPECT_EQ(encode_options(*options).size(), 23u);
  // Written back, it reads the same.
  EXPECT_EQ(encode_options(*decode_options(encode_options(*options))), encode_options(*options));
}

TEST(NotificationActionTypes, ReadWholeOrNotAtAll) {
  auto types = decode_action_types(Json::parse(R"([
      {"id": "invite", "actions": [{"id": "yes", "title": "Accepter"}, {"id": "no", "title": "Refuser",
                                    "destructive": true}]},
      {"id": "empty"}])"));
  ASSERT_TRUE(types);
  ASSERT_EQ(types->size(), 2u);
  EXPECT_EQ((*types)[0].actions[1].id, "no");
  EXPECT_TRUE((*types)[0].actions[1].destructive);
  EXPECT_TRUE((*types)[1].actions.empty());

  auto bad = decode_action_types(Json::parse(R"([{"id": "ok"}, {"id": "x", "actions": [{"id": "a"}]}])"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "item 1: key \"actions\": item 0: key \"title\": missing");
  EXPECT_FALSE(decode_action_types(Json::parse(R"({"id": "x"})")));
}

TEST(NotificationRemovals, AreValidatedOnly) {
  const Json good[] = {Json(nullptr), Json::parse(R"([{"id": 1, "other": "x"}, [2]])"), Json::array()};
  for (const auto& value : good) EXPECT_TRUE(validate_removals(&value)) << value.dump();
  EXPECT_TRUE(validate_removals(nullptr));
  const Json bad[] = {Json::parse(R"([[1, 2]])"), Json::parse(R"([{"id": "1"}])"), Json::parse(R"([3])"),
                      Json::parse(R"({"id": 1})")};
  for (const auto& value : bad) EXPECT_FALSE(validate_removals(&value)) << value.dump();
}

TEST(FreedesktopMapping, ButtonsAndAnswers) {
  const std::vector<std::pair<std::string, std::string>> actions = {{"yes", "Oui"}, {"again", "Oui"}, {"no", "Non"}};
  EXPECT_EQ(action_keys(actions), (std::vector<std::string>{"default", "", "0", "Oui", "1", "Oui", "2", "Non"}));
  using K = DeliveryResponse::Kind;
  EXPECT_EQ(response_for_key("default", actions), (DeliveryResponse{K::Click, ""}));
  EXPECT_EQ(response_for_key("1", actions), (DeliveryResponse{K::Action, "again"}));  // same title, own id
  EXPECT_EQ(response_for_key("2", actions), (DeliveryResponse{K::Action, "no"}));
  for (const char* unknown : {"3", "01", "-1", "", "yes", "1x"})
    EXPECT_EQ(response_for_key(unknown, actions), DeliveryResponse{}) << unknown;
  EXPECT_TRUE(closed_by_user(2));
  for (unsigned reason : {0u, 1u, 3u, 4u, 99u}) EXPECT_FALSE(closed_by_user(reason)) << reason;
  EXPECT_EQ(sound_theme_name(std::nullopt), std::nullopt);
  EXPECT_EQ(sound_theme_name(std::string()), std::nullopt);
  EXPECT_EQ(sound_theme_name(std::string("NSUserNotificationDefaultSoundName")), "message-new-instant");
  EXPECT_EQ(sound_theme_name(std::string("bell")), "bell");
}

// A page names a sound; only names of the sound theme go to its lookup,
// anything shaped like a path plays the default sound.
TEST(FreedesktopMapping, OnlyThemeNamesReachTheSoundTheme) {
  for (const char* name : {"bell", "message-new-instant", "complete.oga", "x_1"})
    EXPECT_EQ(sound_theme_name(std::string(name)), name) << name;
  for (const char* path : {"../../home/u/x", "/usr/share/sounds/x.oga", "a/b", ".hidden", "..", "a b", "x\\y",
                           "caf\xC3\xA9", "x\ny"})
    EXPECT_EQ(sound_theme_name(std::string(path)), "message-new-instant") << path;
  EXPECT_EQ(sound_theme_name(std::string(300, 'a')), "message-new-instant");
}

TEST(DeliveryLimits, TextsAreCutOnAUtf8Boundary) {
  const struct {
    std::string text;
    std::size_t max;
    std::string expected;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"", 0, ""},
      {"\xC3\xA9t\xC3\xA9", 1, ""},             // "été": the limit falls inside "é"
      {"\xC3\xA9t\xC3\xA9", 2, "\xC3\xA9"},
      {"\xC3\xA9t\xC3\xA9", 4, "\xC3\xA9t"},
      {"a\xF0\x9F\x98\x80", 4, "a"},              // a four-byte sequence is kept whole or not at all
      {"a\xF0\x9F\x98\x80", 5, "a\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_utf8(c.text, c.max), c.expected) << c.text << " to " << c.max;
}

TEST(NotificationRegistry, ActionTypesAreBoundedOldestFirst) {
  NotificationRegistry registry;
  auto type = [](int n, std::size_t title_bytes = 1) {
    return NotificationActionType{.id = "t" + std::to_string(n), .actions = {{.id = "a", .title = std::string(title_bytes, 'x')}}};
  };
  for (int n = 0; n < 300; ++n) registry.add_action_types({type(n)});
  EXPECT_FALSE(registry.action_type("t43"));
  EXPECT_TRUE(registry.action_type("t44"));
  EXPECT_TRUE(registry.action_type("t299"));
  // Registering again makes a type the newest.
  registry.add_action_types({type(44)});
  registry.add_action_types({type(300)});
  EXPECT_TRUE(registry.action_type("t44"));
  EXPECT_FALSE(registry.action_type("t45"));

  // Large types go by bytes before the count is reached.
  NotificationRegistry large;
  for (int n = 0; n < 20; ++n) large.add_action_types({type(n, 100 * 1024)});
  EXPECT_FALSE(large.action_type("t9"));
  EXPECT_TRUE(large.action_type("t10"));
  EXPECT_TRUE(large.action_type("t19"));
}

TEST(NotificationRegistry, ListenersAreBoundedOldestFirst) {
  NotificationRegistry registry;
  for (std::uint32_t n = 0; n < 300; ++n)
    registry.add_listener({"actionPerformed", "main", "main", shell::Channel{"main", "p", n}});
  auto channels = registry.channels_for("actionPerformed");
  ASSERT_EQ(channels.size(), kMaxListeners);
  EXPECT_EQ(channels.front().id, 300u - kMaxListeners);
  EXPECT_EQ(channels.back().id, 299u);
  // A long event name counts for its bytes.
  registry.add_listener({std::string(kMaxListenerBytes, 'e'), "main", "main", shell::Channel{"main", "p", 1000}});
  EXPECT_TRUE(registry.channels_for("actionPerformed").empty());
  registry.forget_webview("main");
  registry.add_listener({"actionPerformed", "main", "main", shell::Channel{"main", "p", 1}});
  EXPECT_EQ(registry.channels_for("actionPerformed").size(), 1u);
}

// What a page's standard Notification may hand the facility: the script's
// form, and forged calls held to the same bounds.
TEST(PageNotification, DecodesByTheTable) {
  const std::string pixel = "AAAA/w==";  // one RGBA pixel, 0 0 0 255
  const std::string largest = std::string(128 * 128 * 4 / 3 * 4, 'A') + "AA==";  // 128 × 128, all zero
  const struct {
    std::string json;
    const char* error;  // nullptr when it decodes; otherwise a part of the message
  } cases[] = {
      {R"({})", nullptr},
      {R"({"title":null,"body":"b","tag":"t","silent":true,"requireInteraction":false,"renotify":true})", nullptr},
      {R"({"title":5})", "key \"title\": expected a string, found a number"},
      {R"({"body":[]})", "key \"body\": expected a string, found a list"},
      {R"({"silent":"yes"})", "key \"silent\": expected a boolean, found a string"},
      {R"({"tag":1.5})", "key \"tag\": expected a string, found a number with a fraction"},
      {R"({"picture":{"width":1,"height":1,"data":")" + pixel + R"("}})", nullptr},
      {R"({"picture":{"width":128,"height":128,"data":")" + largest + R"("}})", nullptr},
      {R"({"picture":{"width":0,"height":1,"data":""}})", "at most 128 pixels a side"},
      {R"({"picture":{"width":129,"height":1,"data":""}})", "at most 128 pixels a side"},
      {R"({"picture":{"width":1,"height":129,"data":""}})", "at most 128 pixels a side"},
      {R"({"picture":{"width":2,"height":1,"data":")" + pixel + R"("}})", "its data is not its size"},
      {R"({"picture":{"width":1,"height":1,"data":"AAA*/w=="}})", "not RGBA in base64"},
      {R"({"picture":{"width":1.5,"height":1,"data":""}})", "expected {width, height, data}"},
      {R"({"picture":"AAAA"})", "expected {width, height, data}"},
      // A key names it, alone, or keeps the pixels sent with it, which are
      // checked all the same.
      {R"({"picture":{"key":3}})", nullptr},
      {R"({"picture":{"key":4294967295,"width":1,"height":1,"data":")" + pixel + R"("}})", nullptr},
      {R"({"picture":{"key":2,"width":2,"height":1,"data":")" + pixel + R"("}})", "its data is not its size"},
      {R"({"picture":{"key":2,"width":1}})", "expected {width, height, data}"},
      {R"({"picture":{"key":0}})", "its key is not a number from 1 to 4294967295"},
      {R"({"picture":{"key":4294967296}})", "its key is not a number"},
      {R"({"picture":{"key":-1}})", "its key is not a number"},
      {R"({"picture":{"key":1.5}})", "its key is not a number"},
      {R"({"picture":{"key":"3"}})", "its key is not a number"},
      {R"([])", "expected an object, found a list"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_page_notification(Json::parse(c.json));
    if (!c.error) {
      EXPECT_TRUE(decoded) << c.json << ": " << (decoded ? "" : decoded.error());
    } else {
      ASSERT_FALSE(decoded) << c.json;
      EXPECT_NE(decoded.error().find(c.error), std::string::npos) << c.json << ": " << decoded.error();
    }
  }
  auto full = decode_page_notification(Json::parse(R"({"picture":{"width":1,"height":1,"data":")" + pixel + R"("}})"));
  ASSERT_TRUE(full && full->picture);
  EXPECT_EQ(full->picture->rgba, std::string("\0\0\0\xff", 4));
  EXPECT_TRUE(full->picture->valid());
  EXPECT_FALSE(full->picture_key);
  auto named = decode_page_notification(Json::parse(R"({"picture":{"key":3}})"));
  ASSERT_TRUE(named);
  EXPECT_EQ(named->picture_key, 3u);
  EXPECT_FALSE(named->picture);
  // A tag is cut, never refused.
  auto tagged = decode_page_notification({{"tag", std::string(5000, 'x')}});
  ASSERT_TRUE(tagged);
  EXPECT_EQ(tagged->tag.size(), kMaxTagBytes);
}

TEST(KeptPictures, APageFindsOnlyItsOwnWithinTheBoundsTheOneUsedLongestAgoGoingFirst) {
  auto picture = [](unsigned char value) { return DeliveryPicture{1, 1, std::string(4, static_cast<char>(value))}; };
  auto value = [](const DeliveryPicture* p) { return p ? static_cast<int>(static_cast<unsigned char>(p->rgba[0])) : -1; };
  KeptPictures kept;
  kept.keep("main", "p1", 1, picture(1));
  kept.keep("main", "p1", 1, picture(2));  // the same key: replaced
  EXPECT_EQ(value(kept.find("main", "p1", 1)), 2);
  EXPECT_EQ(kept.size(), 1u);
  for (const auto& [webview, page] : {std::pair{"main", "p2"}, std::pair{"other", "p1"}})
    EXPECT_EQ(kept.find(webview, page, 1), nullptr) << webview << " " << page;

  // A page's 17th pushes out the one it used longest ago, and no other page's.
  kept.keep("other", "p9", 1, picture(9));
  for (std::uint32_t key = 2; key <= kMaxKeptPicturesOfAPage; ++key) kept.keep("main", "p1", key, picture(key));
  EXPECT_EQ(value(kept.find("main", "p1", 1)), 2);  // now the last used
  kept.keep("main", "p1", 17, picture(17));
  EXPECT_EQ(kept.find("main", "p1", 2), nullptr);
  EXPECT_EQ(value(kept.find("main", "p1", 1)), 2);
  EXPECT_EQ(value(kept.find("main", "p1", 17)), 17);
  EXPECT_EQ(value(kept.find("other", "p9", 1)), 9);
  EXPECT_EQ(kept.size(), kMaxKeptPicturesOfAPage + 1);

  // In all, the one used longest ago goes first, whoever's it is.
  for (std::uint32_t key = 1; key < kMaxKeptPictures - kMaxKeptPicturesOfAPage; ++key)
    kept.keep("main", "p" + std::to_string(key + 100), 1, picture(100));
  EXPECT_EQ(kept.size(), kMaxKeptPictures);
  kept.keep("main", "p500", 1, picture(50));
  EXPECT_EQ(kept.size(), kMaxKeptPictures);
  EXPECT_EQ(kept.find("main", "p1", 3), nullptr);  // the oldest of all
  EXPECT_EQ(value(kept.find("main", "p1", 4)), 4);
  EXPECT_EQ(value(kept.find("other", "p9", 1)), 9);

  kept.forget_webview("main");
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.find("main", "p1", 1), nullptr);
}

TEST(PageNotification, Base64) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"", std::string()},
      {"YQ==", std::string("a")},
      {"YWI=", std::string("ab")},
      {"YWJj", std::string("abc")},
      {"+/+/", std::string("\xfb\xff\xbf", 3)},
      {"YQ=", std::nullopt},     // not a whole group
      {"Y===", std::nullopt},    // too much padding
      {"YQ==YWJj", std::nullopt},  // data after padding
      {"YW-j", std::nullopt},
      {"YW\nj", std::nullopt},
  };
  for (const auto& [text, decoded] : cases) EXPECT_EQ(decode_base64(text), decoded) << text;
}

TEST(FreedesktopMapping, ARepliesTextIsUtf8WithinItsBoundAndNotEmpty) {
  EXPECT_EQ(reply_text("Bien reçu"), "Bien reçu");
  EXPECT_EQ(reply_text(std::string(kMaxReplyBytes, 'x')), std::string(kMaxReplyBytes, 'x'));
  for (const std::string& bad : {std::string(), std::string(kMaxReplyBytes + 1, 'x'), std::string("\xff\xfe"),
                                 std::string("\xed\xa0\x80"), std::string("\xc0\xaf")})
    EXPECT_FALSE(reply_text(bad)) << bad.size();
  // The reply's action is keyed for the server that takes typed replies.
  const std::vector<std::pair<std::string, std::string>> actions = {{"open", "Ouvrir"}, {"reply", "Répondre"}};
  EXPECT_EQ(action_keys(actions, 1), (std::vector<std::string>{"default", "", "0", "Ouvrir", "inline-reply", "Répondre"}));
  EXPECT_EQ(action_keys(actions), (std::vector<std::string>{"default", "", "0", "Ouvrir", "1", "Répondre"}));
}

// Keeps what the facility hands to the desktop, and lets a test tell what
// happens to it.
class RecordingDelivery : public NotificationDelivery {
 public:
  struct Shown {
    DeliveryRequest request;
    std::function<void(const DeliveryEvent&)> events;
    std::function<void(std::string)> activated;
  };
  DeliveryId show(DeliveryRequest request, std::function<void(const DeliveryEvent&)> events,
                  std::function<void(std::string)> activated) override {
    shown->push_back({std::move(request), std::move(events), std::move(activated)});
    return shown->size();
  }
  void close(DeliveryId id) override { closed->push_back(id); }
  bool quiet() const override { return *is_quiet; }
  std::shared_ptr<std::vector<Shown>> shown = std::make_shared<std::vector<Shown>>();
  std::shared_ptr<std::vector<DeliveryId>> closed = std::make_shared<std::vector<DeliveryId>>();
  std::shared_ptr<bool> is_quiet = std::make_shared<bool>(false);
};

// A caller that waits for one answer hears the first event that answers,
// once; one that does not wait follows nothing.
TEST(DeliveryAnswers, TheFirstEventThatAnswersOnce) {
  using E = DeliveryEvent::Kind;
  using K = DeliveryResponse::Kind;
  const struct {
    std::vector<DeliveryEvent> events;
    std::optional<DeliveryResponse> answer;
  } cases[] = {
      {{{E::Shown}}, std::nullopt},
      {{{E::Shown}, {E::Click}, {E::Action, "yes"}}, DeliveryResponse{K::Click, ""}},
      {{{E::Shown}, {E::Action, "yes"}, {E::Closed, {}, {}, 2, true}}, DeliveryResponse{K::Action, "yes"}},
      {{{E::Shown}, {E::Reply, "reply", "Oui"}}, DeliveryResponse{K::Reply, "Oui"}},
      {{{E::Shown}, {E::Closed, {}, {}, 2, true}}, DeliveryResponse{K::Close, ""}},
      {{{E::Shown}, {E::Closed, {}, {}, 1, false}}, DeliveryResponse{}},  // expired
      {{{E::Shown}, {E::Closed}}, DeliveryResponse{}},                      // its service went
      {{{E::Failed}, {E::Click}}, DeliveryResponse{}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    RecordingDelivery delivery;
    DeliveryRequest request;
    request.wait = true;
    std::vector<DeliveryResponse> answers;
    delivery.deliver(request, [&](DeliveryResponse r) { answers.push_back(std::move(r)); }, nullptr);
    ASSERT_TRUE(delivery.shown->back().events) << i;
    for (const auto& event : cases[i].events) delivery.shown->back().events(event);
    EXPECT_EQ(answers.size(), cases[i].answer ? 1u : 0u) << i;
    if (cases[i].answer && !answers.empty()) EXPECT_EQ(answers[0], *cases[i].answer) << i;
  }
  RecordingDelivery delivery;
  delivery.deliver({}, [](DeliveryResponse) { ADD_FAILURE() << "not waiting"; }, nullptr);
  EXPECT_FALSE(delivery.shown->back().events);
}

class FacilityTest : public testing::Test {
 protected:
  void SetUp() override {
    auto delivery = std::make_unique<RecordingDelivery>();
    shown_ = delivery->shown;
    closed_ = delivery->closed;
    quiet_ = delivery->is_quiet;
    auto facility = std::make_unique<NotificationFacility>(std::move(delivery));
    facility_ = facility.get();
    auto platform = std::make_unique<shell::RecordingPlatform>(log_);
    platform_ = platform.get();
    auto app = shell::AppBuilder(std::move(platform))
                   .facility(std::move(facility))
                   .setup([](shell::App& a) -> Result<void> {
                     auto window = shell::WindowBuilder(a.handle(), "main", *url::Url::parse("https://service.localhost/"))
                                       .build();
                     if (!window) return Unexpected(window.error());
                     return {};
                   })
                   .build(config::built_in());
    ASSERT_TRUE(app);
    app_.emplace(std::move(*app));
    app_->run();
    window_ = platform_->last;
  }

  // A call from the service's page, as the bridge would pass it on.
  Result<Json, std::string> call(const std::string& command, Json args, const std::string& page = "p1") {
    // An answer the user gives later comes after this returns: the reply
    // outlives the call.
    auto outcome = std::make_shared<Result<Json, std::string>>(Unexpected(std::string("no answer")));
    Json inner = {{"id", 1}, {"cmd", "plugin:notification|" + command}, {"args", std::move(args)}};
    window_->events.bridge_message(
        shell::encode_invoke(page, "https://service.localhost/", "https://service.localhost", inner.dump()),
        [outcome](std::string reply) {
          auto r = Json::parse(reply);
          if (r["ok"])
            *outcome = r["value"];
          else
            *outcome = Unexpected(r["error"].get<std::string>());
        });
    return *outcome;
  }

  // The events waiting for a page, as its bridge end would receive them (a
  // listen left waiting is answered when the next takes its place).
  Json events(const std::string& page = "p1") {
    auto received = std::make_shared<Json>(nullptr);
    window_->events.bridge_message(shell::encode_listen(page),
                                   [received](std::string reply) { *received = Json::parse(reply, nullptr, false); });
    return *received;
  }

  std::shared_ptr<std::vector<RecordingDelivery::Shown>> shown() { return shown_; }
  std::shared_ptr<std::vector<DeliveryId>> delivery_closed() { return closed_; }

  shell::Log log_;
  shell::RecordingPlatform* platform_ = nullptr;
  std::shared_ptr<shell::RecordingWindow> window_;
  NotificationFacility* facility_ = nullptr;
  std::shared_ptr<std::vector<RecordingDelivery::Shown>> shown_;
  std::shared_ptr<std::vector<DeliveryId>> closed_;
  std::shared_ptr<bool> quiet_;
  std::optional<shell::App> app_;
};

TEST_F(FacilityTest, WithoutAListenerANotificationGoesOutWithNoButtonsAndNoWait) {
  ASSERT_TRUE(call("register_action_types", {{"types", Json::parse(R"([{"id":"t","actions":[{"id":"a","title":"A"}]}])")}}));
  auto reply = call("notify", {{"options", {{"title", "Bonjour"}, {"actionTypeId", "t"}}}});
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, nullptr);
  ASSERT_EQ(shown_->size(), 1u);
  const auto& request = shown_->back().request;
  EXPECT_EQ(request.identity, "com.norvane.tessivo");
  EXPECT_EQ(request.title, "Bonjour");
  EXPECT_EQ(request.body, "");
  EXPECT_FALSE(request.sound);
  EXPECT_TRUE(request.actions.empty());
  EXPECT_FALSE(request.wait);
  EXPECT_FALSE(shown_->back().events);  // nobody follows it

  // No title: the product's name.
  ASSERT_TRUE(call("notify", {{"options", Json::object()}}));
  EXPECT_EQ(shown_->back().request.title, "Tessivo");
}

TEST_F(FacilityTest, WithAListenerTheAnswerReachesEveryListenerInOrder) {
  ASSERT_TRUE(call("register_action_types",
                   {{"types", Json::parse(R"([{"id":"invite","actions":[{"id":"yes","title":"Oui"},{"id":"no","title":"Non"}]}])")}}));
  ASSERT_TRUE(call("register_listener", {{"event", "actionPerformed"}, {"handler", "__CHANNEL__:3"}}));
  ASSERT_TRUE(call("register_listener", {{"event", "actionPerformed"}, {"handler", "__CHANNEL__:9"}}));
  ASSERT_TRUE(call("register_listener", {{"event", "notification"}, {"handler", "__CHANNEL__:4"}}));
  ASSERT_TRUE(call("notify", {{"options", {{"id", 12}, {"title", "Réunion"}, {"actionTypeId", "invite"}, {"sound", "bell"}}}}));

  auto& d = shown_->back();
  EXPECT_TRUE(d.request.wait);
  EXPECT_EQ(d.request.sound, "bell");
  EXPECT_EQ(d.request.actions, (std::vector<std::pair<std::string, std::string>>{{"yes", "Oui"}, {"no", "Non"}}));

  d.events({DeliveryEvent::Kind::Action, "no"});
  Json received = events();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0][0], 3);
  EXPECT_EQ(received[1][0], 9);
  const Json& event = received[0][1];
  EXPECT_EQ(event["actionId"], "no");
  EXPECT_EQ(event["inputValue"], nullptr);
  EXPECT_EQ(event["notification"].size(), 23u);
  EXPECT_EQ(event["notification"]["title"], "Réunion");
  EXPECT_EQ(event["notification"]["body"], nullptr);
  EXPECT_EQ(event.dump().substr(0, 12), R"({"actionId":)");
}

// What one page can hand the desktop is bounded: long texts are cut,
// actions past the last are left out.
TEST_F(FacilityTest, OversizedNotificationsAreCutToTheLimits) {
  Json actions = Json::array();
  for (int i = 0; i < 20; ++i) actions.push_back({{"id", "a" + std::to_string(i)}, {"title", std::string(1000, 'b')}});
  ASSERT_TRUE(call("register_action_types", {{"types", Json::array({{{"id", "t"}, {"actions", actions}}})}}));
  ASSERT_TRUE(call("register_listener", {{"event", "actionPerformed"}, {"handler", "__CHANNEL__:1"}}));
  ASSERT_TRUE(call("notify", {{"options",
                               {{"title", std::string(5000, 't')}, {"body", std::string(100000, '<')},
                                {"actionTypeId", "t"}}}}));
  const auto& request = shown_->back().request;
  EXPECT_EQ(request.title.size(), kMaxTitleBytes);
  EXPECT_EQ(request.body.size(), kMaxBodyBytes);
  ASSERT_EQ(request.actions.size(), kMaxActions);
  EXPECT_EQ(request.actions.back().first, "a7");
  for (const auto& [id, title] : request.actions) EXPECT_EQ(title.size(), kMaxActionTitleBytes) << id;
}

TEST_F(FacilityTest, AClickIsTapADismissalIsNothing) {
  ASSERT_TRUE(call("register_listener", {{"event", "actionPerformed"}, {"handler", "__CHANNEL__:1"}}));
  ASSERT_TRUE(call("notify", {{"options", {{"actionTypeId", "unregistered"}}}}));
  ASSERT_TRUE(call("notify", {{"options", Json::object()}}));
  ASSERT_EQ(shown_->size(), 2u);
  EXPECT_TRUE((*shown_)[0].request.actions.empty());  // an unknown type: no buttons, no error
  (*shown_)[0].events({DeliveryEvent::Kind::Closed, {}, {}, 2, true});
  (*shown_)[1].events({DeliveryEvent::Kind::Click});
  Json received = events();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0][1]["actionId"], "tap");
  EXPECT_EQ(received[0][1]["notification"]["title"], nullptr);  // the page's own title, not the product's
}

TEST_F(FacilityTest, ActivationBringsThePagesWindowForward) {
  ASSERT_TRUE(call("notify", {{"options", Json::object()}}));
  EXPECT_EQ(window_->attention, 1);  // raised: the window asks for attention unless it is the active one
  shown_->back().activated("token-1");
  EXPECT_EQ(window_->focused, (std::vector<std::string>{"token-1"}));
  EXPECT_EQ(window_->attention, 1);
  // A desktop that sends no token: the window asks for attention instead.
  shown_->back().activated("");
  EXPECT_EQ(window_->focused, (std::vector<std::string>{"token-1", ""}));
  EXPECT_EQ(window_->attention, 2);
}

TEST_F(FacilityTest, TheProgramsOwnNotificationsHaveButtonsAndTellWhichWasPressed) {
  std::vector<std::string> pressed;
  facility_->notify_for_program("Téléchargement terminé", "rapport.pdf", {{"open", "Ouvrir"}, {"show", "Afficher"}},
                                "main", [&](const std::string& button) { pressed.push_back(button); });
  auto& d = shown_->back();
  EXPECT_EQ(d.request.title, "Téléchargement terminé");
  EXPECT_EQ(d.request.body, "rapport.pdf");
  EXPECT_TRUE(d.request.wait);
  EXPECT_EQ(d.request.actions, (std::vector<std::pair<std::string, std::string>>{{"open", "Ouvrir"}, {"show", "Afficher"}}));
  d.events({DeliveryEvent::Kind::Action, "show"});
  EXPECT_EQ(pressed, std::vector<std::string>{"show"});
  EXPECT_EQ(events(), nullptr);  // pages hear nothing of it
}

TEST_F(FacilityTest, ListenersGoWithTheirPage) {
  ASSERT_TRUE(call("register_listener", {{"event", "actionPerformed"}, {"handler", "__CHANNEL__:1"}}));
  EXPECT_TRUE(facility_->registry().has_listener("actionPerformed"));
  window_->events.page_replaced("https://service.example/");
  EXPECT_FALSE(facility_->registry().has_listener("actionPerformed"));
  ASSERT_TRUE(call("notify", {{"options", Json::object()}}));
  EXPECT_FALSE(shown_->back().request.wait);

  ASSERT_TRUE(call("register_listener", {{"event", "actionPerformed"}, {"handler", "__CHANNEL__:2"}}));
  ASSERT_TRUE(call("remove_listener", {{"event", "actionPerformed"}, {"channelId", 2}}));
  EXPECT_FALSE(facility_->registry().has_listener("actionPerformed"));
  EXPECT_TRUE(call("remove_listener", {{"event", "actionPerformed"}, {"channelId", 99}}));  // no match, no error

  ASSERT_TRUE(call("register_listener", {{"event", "actionPerformed"}, {"handler", "__CHANNEL__:3"}}));
  window_->close();
  EXPECT_FALSE(facility_->registry().has_listener("actionPerformed"));
}

TEST_F(FacilityTest, BadArgumentsAreRefusedAndNothingIsShownOrStored) {
  EXPECT_EQ(call("notify", Json::object()).error(), "command notify missing required key options");
  EXPECT_EQ(call("notify", {{"options", {{"silent", nullptr}}}}).error(),
            "invalid argument options of command notify: key \"silent\": expected a boolean, found null");
  EXPECT_TRUE(shown_->empty());

  EXPECT_FALSE(call("register_action_types",
                    {{"types", Json::parse(R"([{"id":"a"},{"id":"b","actions":[{"title":"x"}]}])")}}));
  ASSERT_TRUE(call("register_listener", {{"event", "actionPerformed"}, {"handler", "__CHANNEL__:1"}}));
  ASSERT_TRUE(call("notify", {{"options", {{"actionTypeId", "a"}}}}));
  EXPECT_FALSE(facility_->registry().action_type("a"));

  EXPECT_TRUE(call("remove_active", Json::object()));
  EXPECT_TRUE(call("remove_active", {{"notifications", Json::parse(R"([{"id":1},[2]])")}}));
  EXPECT_EQ(call("remove_active", {{"notifications", Json::parse(R"([{"id":"1"}])")}}).error(),
            "invalid argument notifications of command remove_active: item 0: key \"id\": "
            "expected a 32-bit integer, found a string");
}

TEST_F(FacilityTest, ReRegisteringAnActionTypeReplacesIt) {
  ASSERT_TRUE(call("register_action_types", {{"types", Json::parse(R"([{"id":"t","actions":[{"id":"a","title":"A"}]}])")}}));
  ASSERT_TRUE(call("register_action_types", {{"types", Json::parse(R"([{"id":"t","actions":[{"id":"b","title":"B"}]}])")}}));
  ASSERT_TRUE(call("register_listener", {{"event", "actionPerformed"}, {"handler", "__CHANNEL__:1"}}));
  ASSERT_TRUE(call("notify", {{"options", {{"actionTypeId", "t"}}}}));
  EXPECT_EQ(shown_->back().request.actions, (std::vector<std::pair<std::string, std::string>>{{"b", "B"}}));
}

// A page's standard notification: its events go back to its own channel,
// a tag of one still open replaces it quietly, and close() reaches the
// desktop.
TEST_F(FacilityTest, AStandardNotificationHearsItsEventsAndItsTagReplaces) {
  auto first = call("show", {{"options", {{"title", "Alice"}, {"tag", "fil"}}}, {"handler", "__CHANNEL__:5"}});
  ASSERT_TRUE(first);
  ASSERT_EQ(shown()->size(), 1u);
  auto& r = shown()->back().request;
  EXPECT_EQ(r.title, "Alice");
  EXPECT_EQ(r.app_name, "Tessivo");
  EXPECT_EQ(r.replaces, "https://service.localhost\nfil");
  EXPECT_FALSE(r.silent);
  EXPECT_EQ(window_->attention, 1);
  (*shown())[0].events({DeliveryEvent::Kind::Shown});
  (*shown())[0].events({DeliveryEvent::Kind::Click});
  Json received = events();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0], Json::parse(R"([5,{"type":"show"}])"));
  EXPECT_EQ(received[1], Json::parse(R"([5,{"type":"click"}])"));

  // The same tag while it is open: no sound, no attention; with renotify, both.
  ASSERT_TRUE(call("show", {{"options", {{"title", "Alice"}, {"tag", "fil"}}}, {"handler", "__CHANNEL__:6"}}));
  EXPECT_TRUE(shown()->back().request.silent);
  EXPECT_EQ(window_->attention, 1);
  ASSERT_TRUE(call("show", {{"options", {{"tag", "fil"}, {"renotify", true}}}, {"handler", "__CHANNEL__:7"}}));
  EXPECT_FALSE(shown()->back().request.silent);
  EXPECT_EQ(shown()->back().request.title, "Tessivo");
  EXPECT_EQ(window_->attention, 2);
  // The first one's close, heard late after its replacement: the tag stays
  // the replacement's, and the next one with it still replaces quietly.
  (*shown())[0].events({DeliveryEvent::Kind::Closed});
  ASSERT_TRUE(call("show", {{"options", {{"title", "Alice"}, {"tag", "fil"}}}, {"handler", "__CHANNEL__:9"}}));
  EXPECT_TRUE(shown()->back().request.silent);
  // Closed: the tag is free again.
  shown()->back().events({DeliveryEvent::Kind::Closed});
  ASSERT_TRUE(call("show", {{"options", {{"tag", "fil"}}}, {"handler", "__CHANNEL__:8"}}));
  EXPECT_FALSE(shown()->back().request.silent);

  ASSERT_TRUE(call("close", {{"id", *first}}));
  EXPECT_EQ(*delivery_closed(), (std::vector<DeliveryId>{first->get<DeliveryId>()}));
  EXPECT_FALSE(call("close", {{"id", "1"}}));
  EXPECT_FALSE(call("show", {{"options", Json::object()}}));  // no channel
}

TEST_F(FacilityTest, APageNamesAPictureItSentBeforeAndOnlyItsOwn) {
  auto show = [&](Json picture, const std::string& page = "p1") {
    return call("show", {{"options", {{"title", "Alice"}, {"picture", std::move(picture)}}}, {"handler", "__CHANNEL__:1"}},
                page);
  };
  const Json red = {{"key", 7}, {"width", 1}, {"height", 1}, {"data", "yB4o/w=="}};  // 200 30 40 255
  ASSERT_TRUE(show(red));
  ASSERT_TRUE(show({{"key", 7}}));
  ASSERT_EQ(shown()->size(), 2u);
  for (const auto& s : *shown()) {
    ASSERT_TRUE(s.request.picture);
    EXPECT_EQ(s.request.picture->rgba, "\xc8\x1e\x28\xff");
  }
  // Another page, even of the same web view, cannot name it; nor can this
  // one once it has been replaced. Nothing is shown: the page sends the
  // pixels again.
  EXPECT_EQ(show({{"key", 7}}, "p2").error(), kPictureNotKept);
  EXPECT_EQ(show({{"key", 8}}).error(), kPictureNotKept);
  window_->events.page_replaced("https://service.localhost/");
  EXPECT_EQ(show({{"key", 7}}).error(), kPictureNotKept);
  EXPECT_EQ(shown()->size(), 2u);
  // Pixels that are not their size are neither shown nor kept.
  EXPECT_FALSE(show({{"key", 9}, {"width", 2}, {"height", 1}, {"data", "yB4o/w=="}}));
  EXPECT_EQ(show({{"key", 9}}).error(), kPictureNotKept);
  ASSERT_TRUE(show(red));
  EXPECT_EQ(facility_->pictures().size(), 1u);
  window_->close();
  EXPECT_EQ(facility_->pictures().size(), 0u);
}

TEST_F(FacilityTest, WhileTheDesktopAsksForQuietNoWindowCallsForAttention) {
  *quiet_ = true;
  ASSERT_TRUE(call("show", {{"options", Json::object()}, {"handler", "__CHANNEL__:1"}}));
  ASSERT_TRUE(call("notify", {{"options", Json::object()}}));
  EXPECT_EQ(window_->attention, 0);
  EXPECT_EQ(shown()->size(), 2u);
}

// A typed reply: in the notification (Reply), or asked in the window when
// the desktop showed the reply's action as a button.
TEST_F(FacilityTest, ARepliesTextReachesTheListenersWithItsAction) {
  ASSERT_TRUE(call("register_action_types",
                   {{"types", Json::parse(R"([{"id":"m","actions":[{"id":"open","title":"Ouvrir"},
                     {"id":"reply","title":"Répondre","input":true,"inputPlaceholder":"Votre réponse"}]}])")}}));
  ASSERT_TRUE(call("register_listener", {{"event", "actionPerformed"}, {"handler", "__CHANNEL__:1"}}));
  ASSERT_TRUE(call("notify", {{"options", {{"title", "Léa"}, {"actionTypeId", "m"}}}}));
  auto& d = shown_->back();
  ASSERT_TRUE(d.request.reply);
  EXPECT_EQ(d.request.reply->action, 1u);
  EXPECT_EQ(d.request.reply->placeholder, "Votre réponse");
  EXPECT_EQ(d.request.reply->submit, shell::tr("Send"));  // the program's word, in its language
  d.events({DeliveryEvent::Kind::Reply, "reply", "Oui"});
  Json received = events();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0][1]["actionId"], "reply");
  EXPECT_EQ(received[0][1]["inputValue"], "Oui");

  ASSERT_TRUE(call("notify", {{"options", {{"title", "Léa"}, {"actionTypeId", "m"}}}}));
  window_->reply_with = std::string("Plus tard");
  shown_->back().events({DeliveryEvent::Kind::Action, "reply"});
  ASSERT_EQ(window_->prompts.size(), 1u);
  EXPECT_EQ(window_->prompts[0].title, "Léa");
  received = events();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0][1]["inputValue"], "Plus tard");
  // Cancelled, or empty: nothing.
  ASSERT_TRUE(call("notify", {{"options", {{"title", "Léa"}, {"actionTypeId", "m"}}}}));
  window_->reply_with = std::nullopt;
  shown_->back().events({DeliveryEvent::Kind::Action, "reply"});
  ASSERT_TRUE(call("notify", {{"options", {{"title", "Léa"}, {"actionTypeId", "m"}}}}));
  window_->reply_with = std::string();
  shown_->back().events({DeliveryEvent::Kind::Action, "reply"});
  EXPECT_EQ(events(), nullptr);
}

}  // namespace
}  // namespace tessivo::notifications
