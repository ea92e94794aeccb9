// Delivery to a real D-Bus notification server: a private bus, the test
// suite's fake server (tests/support/fake_notification_server.py), and the
// GLib main loop the program runs on.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "notifications/delivery.h"
#include "notifications/freedesktop/delivery.h"
#include "notifications/freedesktop_mapping.h"
#include "shell/glib/owned.h"
#include "tests/support/private_bus.h"
#include "tests/support/stand_in.h"

namespace tessivo::notifications {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Kind = DeliveryResponse::Kind;

using testing_support::spin_for;
using testing_support::spin_until;

class RecordingSound : public SoundPlayer {
 public:
  explicit RecordingSound(std::vector<std::string>& played) : played_(played) {}
  void play(const std::string& name) override { played_.push_back(name); }

 private:
  std::vector<std::string>& played_;
};

// One private bus for the whole suite (GLib keeps one session connection
// per process); a fresh fake server for each test.
class DeliveryTest : public testing::Test {
 protected:
  // Starts a private bus in its own folder under dir_, with `limits` added
  // to its configuration; returns its address.
  static std::string spawn_bus(const std::string& name, const std::string& limits, GPid* pid) {
    const std::string dir = dir_ + "/" + name;
    fs::create_directories(dir + "/services");
    std::ofstream(dir + "/bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:dir="
        << dir << "</listen><auth>EXTERNAL</auth><servicedir>" << dir << "/services</servicedir>" << limits
        << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    const std::string config = "--config-file=" + dir + "/bus.conf";
    const char* argv[] = {"dbus-daemon", config.c_str(), "--nofork", "--print-address=1", nullptr};
    gint out = -1;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                                  pid, nullptr, &out, nullptr, nullptr))
      return {};
    std::string address;
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') address += c;
    close(out);
    return address;
  }

  static void SetUpTestSuite() {
    char pattern[] = "/tmp/tessivo-delivery-XXXXXX";
    dir_ = mkdtemp(pattern);
    const std::string address =
        spawn_bus("bus", "<limit name=\"max_replies_per_connection\">50000</limit>", &bus_pid_);
    ASSERT_FALSE(address.empty());
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    // No desktop files but the tests' own.
    setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (dir_ + "/none").c_str(), 1);
    control_.reset(g_dbus_connection_new_for_address_sync(address.c_str(),
                                                      static_cast<GDBusConnectionFlags>(
                                                          G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                      nullptr, nullptr, nullptr));
    ASSERT_TRUE(control_);
  }

  static void TearDownTestSuite() {
    control_.reset();
    kill(bus_pid_, SIGTERM);
    waitpid(bus_pid_, nullptr, 0);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  void TearDown() override { stop_server(); }

  void start_server(std::vector<std::string> options = {}) {
    log_ = dir_ + "/calls-" + std::to_string(++servers_) + ".jsonl";
    options.insert(options.begin(), {"--log", log_});
    server_pid_ = testing_support::start_stand_in("fake_notification_server.py", std::move(options));
    ASSERT_GT(server_pid_, 0);
  }

  void stop_server() { testing_support::stop_stand_in(server_pid_); }

  void control(const char* method, GVariant* parameters) {
    glib::Owned<GVariant> reply(g_dbus_connection_call_sync(
        control_.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.tessivo.FakeNotifications", method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
  }

  std::vector<Json> calls(const char* which = "Notify") {
    std::vector<Json> out;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
      Json call = Json::parse(line);
      if (call["call"] == which) out.push_back(call);
    }
    return out;
  }

  std::unique_ptr<NotificationDelivery> delivery() {
    return make_freedesktop_delivery(std::make_unique<RecordingSound>(played_));
  }

  // Delivers and waits until the server has the notification; returns its id.
  std::uint32_t show(NotificationDelivery& d, DeliveryRequest request, std::optional<DeliveryResponse>* answer,
                     std::vector<std::string>* tokens = nullptr) {
    const std::size_t before = calls().size();
    d.deliver(
        std::move(request),
        answer ? std::function<void(DeliveryResponse)>([answer](DeliveryResponse r) { *answer = r; }) : nullptr,
        [tokens](std::string token) {
          if (tokens) tokens->push_back(token);
        });
    EXPECT_TRUE(spin_until([&] { return calls().size() > before; }));
    spin_for(0.1);  // and its reply
    return calls().back()["id"].get<std::uint32_t>();
  }

  // Shows through show(), recording every event; waits until the server
  // has it and returns its server id.
  std::uint32_t show_events(NotificationDelivery& d, DeliveryRequest request, std::vector<DeliveryEvent>& events,
                            DeliveryId* delivery_id = nullptr) {
    const std::size_t before = calls().size();
    const DeliveryId id = d.show(std::move(request), [&events](const DeliveryEvent& e) { events.push_back(e); },
                                 [](std::string) {});
    if (delivery_id) *delivery_id = id;
    EXPECT_TRUE(spin_until([&] { return calls().size() > before; }));
    spin_until([&] { return !events.empty(); }, 2);
    return calls().back()["id"].get<std::uint32_t>();
  }

  static DeliveryRequest request(bool wait, std::vector<std::pair<std::string, std::string>> actions = {}) {
    DeliveryRequest r;
    r.identity = "com.norvane.tessivo";
    r.app_name = "Tessivo";
    r.title = "Réunion";
    r.body = "a < b & c";
    r.actions = std::move(actions);
    r.wait = wait;
    return r;
  }

  static inline std::string dir_;
  static inline GPid bus_pid_ = 0;
  static inline glib::Owned<GDBusConnection> control_;
  static inline int servers_ = 0;
  GPid server_pid_ = 0;
  std::string log_;
  std::vector<std::string> played_;
};

TEST_F(DeliveryTest, ANotificationCarriesTheContentAsTheServerWantsIt) {
  start_server();
  auto d = delivery();
  auto r = request(false);
  r.sound = "NSUserNotificationDefaultSoundName";
  show(*d, r, nullptr);
  auto call = calls().back();
  EXPECT_EQ(call["app_name"], "Tessivo");
  EXPECT_EQ(call["summary"], "Réunion");
  EXPECT_EQ(call["body"], "a &lt; b &amp; c");  // the server reads markup
  EXPECT_EQ(call["actions"], Json::parse(R"(["default", ""])"));
  EXPECT_EQ(call["hints"]["urgency"], 1);
  EXPECT_EQ(call["hints"]["sound-name"], "message-new-instant");
  EXPECT_FALSE(call["hints"].contains("desktop-entry"));  // no installed application
  EXPECT_EQ(call["app_icon"], "");
  EXPECT_TRUE(played_.empty());
}

TEST_F(DeliveryTest, WithoutMarkupOrSoundTheBodyIsPlainAndTheSoundIsPlayedHere) {
  start_server({"--capabilities", "actions,body"});
  auto d = delivery();
  auto r = request(false);
  r.sound = "bell";
  show(*d, r, nullptr);
  EXPECT_EQ(calls().back()["body"], "a < b & c");
  EXPECT_FALSE(calls().back()["hints"].contains("sound-name"));
  EXPECT_EQ(played_, std::vector<std::string>{"bell"});
}

TEST_F(DeliveryTest, AnswersMapBackToTheActionsIds) {
  start_server({"--tokens"});
  auto d = delivery();
  const std::vector<std::pair<std::string, std::string>> actions = {{"yes", "Oui"}, {"also-yes", "Oui"}};
  struct Case {
    std::string key;
    unsigned close_reason;  // when key is empty
    DeliveryResponse expected;
    bool activates;
  };
  const Case cases[] = {
      {"1", 0, {Kind::Action, "also-yes"}, true},
      {"0", 0, {Kind::Action, "yes"}, true},
      {"default", 0, {Kind::Click, ""}, true},
      {"", 2, {Kind::Close, ""}, false},
      {"", 1, {Kind::None, ""}, false},
      {"", 3, {Kind::None, ""}, false},
  };
  for (const auto& c : cases) {
    std::optional<DeliveryResponse> answer;
    std::vector<std::string> tokens;
    auto id = show(*d, request(true, actions), &answer, &tokens);
    EXPECT_EQ(calls().back()["actions"], Json::parse(R"(["default","","0","Oui","1","Oui"])"));
    if (!c.key.empty())
      control("InvokeAction", g_variant_new("(us)", id, c.key.c_str()));
    else
      control("Close", g_variant_new("(uu)", id, c.close_reason));
    ASSERT_TRUE(spin_until([&] { return answer.has_value(); })) << c.key << c.close_reason;
    EXPECT_EQ(*answer, c.expected) << c.key << c.close_reason;
    if (c.activates)
      EXPECT_EQ(tokens, std::vector<std::string>{"test-token-" + std::to_string(id)});
    else
      EXPECT_TRUE(tokens.empty());
  }
}

TEST_F(DeliveryTest, SignalsThatComeBeforeTheReplyAreNotLost) {
  start_server({"--signal-before-reply", "0"});
  auto d = delivery();
  std::optional<DeliveryResponse> answer;
  d->deliver(request(true, {{"go", "Go"}}), [&](DeliveryResponse r) { answer = r; }, nullptr);
  ASSERT_TRUE(spin_until([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, (DeliveryResponse{Kind::Action, "go"}));
}

TEST_F(DeliveryTest, AServerThatNeverRepliesGivesNoAnswerAfterTwoSeconds) {
  start_server({"--reply-delay", "-1"});
  auto d = delivery();
  std::optional<DeliveryResponse> answer;
  auto started = std::chrono::steady_clock::now();
  d->deliver(request(true), [&](DeliveryResponse r) { answer = r; }, nullptr);
  ASSERT_TRUE(spin_until([&] { return answer.has_value(); }, 10));
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(*answer, DeliveryResponse{});
  EXPECT_GE(waited, 1.9);
  EXPECT_LT(waited, 4);
}

TEST_F(DeliveryTest, EachUnconfirmedNotificationGetsItsOwnTwoSeconds) {
  start_server({"--reply-delay", "-1"});
  auto d = delivery();
  const auto started = std::chrono::steady_clock::now();
  auto since_start = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
  std::vector<double> sent, answered(3, 0);
  for (int i = 0; i < 3; ++i) {
    if (i > 0) spin_for(0.4);
    sent.push_back(since_start());
    d->deliver(request(true), [&, i](DeliveryResponse r) {
      EXPECT_EQ(r, DeliveryResponse{});
      answered[i] = since_start();
    }, nullptr);
  }
  ASSERT_TRUE(spin_until([&] { return answered[2] > 0; }, 10));
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(answered[i] - sent[i], 1.9) << i;
    EXPECT_LT(answered[i] - sent[i], 3) << i;
  }
}

TEST_F(DeliveryTest, ALateButTimelyConfirmationKeepsTheNotificationWaiting) {
  start_server({"--reply-delay", "1"});
  auto d = delivery();
  std::optional<DeliveryResponse> answer;
  d->deliver(request(true, {{"a", "A"}}), [&](DeliveryResponse r) { answer = r; }, nullptr);
  spin_for(3);
  EXPECT_FALSE(answer.has_value());
  ASSERT_EQ(calls().size(), 1u);
  control("InvokeAction", g_variant_new("(us)", calls().back()["id"].get<std::uint32_t>(), "0"));
  ASSERT_TRUE(spin_until([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, (DeliveryResponse{Kind::Action, "a"}));
}

TEST_F(DeliveryTest, AServerThatGoesAwayTakesItsNotificationsWithIt) {
  start_server();
  auto d = delivery();
  std::vector<std::optional<DeliveryResponse>> answers(3);
  for (auto& answer : answers) show(*d, request(true), &answer);
  control("Quit", nullptr);
  ASSERT_TRUE(spin_until([&] { return answers[0] && answers[1] && answers[2]; }));
  for (const auto& answer : answers) EXPECT_EQ(*answer, DeliveryResponse{});

  // Its successor numbers from 1 again; old ids mean nothing to the new server.
  start_server();
  std::optional<DeliveryResponse> answer;
  auto id = show(*d, request(true, {{"a", "A"}}), &answer);
  EXPECT_EQ(id, 1u);
  control("InvokeAction", g_variant_new("(us)", id, "0"));
  ASSERT_TRUE(spin_until([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, (DeliveryResponse{Kind::Action, "a"}));
}

TEST_F(DeliveryTest, AnInstalledApplicationGivesItsEntryAndIcon) {
  const std::string applications = dir_ + "/data/applications";
  fs::create_directories(applications);
  std::ofstream(applications + "/com.norvane.tessivo.desktop")
      << "[Desktop Entry]\nType=Application\nName=Tessivo\nExec=/bin/true\nIcon=com.norvane.tessivo\n";
  start_server();
  auto d = delivery();
  show(*d, request(false), nullptr);
  fs::remove(applications + "/com.norvane.tessivo.desktop");
  EXPECT_EQ(calls().back()["hints"]["desktop-entry"], "com.norvane.tessivo");
  EXPECT_EQ(calls().back()["app_icon"], "com.norvane.tessivo");
  // Decided once: the entry gone, the same delivery keeps it.
  show(*d, request(false), nullptr);
  EXPECT_EQ(calls().back()["hints"]["desktop-entry"], "com.norvane.tessivo");
}

// A server that never closes what it shows (one with a tray, say): the
// delivery keeps the newest 256 and lets the oldest go unanswered.
TEST_F(DeliveryTest, WhatTheDeliveryRemembersIsBoundedOldestFirst) {
  start_server();
  auto d = delivery();
  constexpr int kCount = 300;
  std::vector<std::optional<DeliveryResponse>> answers(kCount);
  std::vector<std::string> tokens;
  // In batches that the delivery sends at once (past 256 waiting to be
  // sent, the oldest of those would go unsent).
  for (std::size_t i = 0; i < answers.size(); ++i) {
    d->deliver(request(true), [&answer = answers[i]](DeliveryResponse r) { answer = r; },
               [&tokens](std::string token) { tokens.push_back(token); });
    if ((i + 1) % 50 == 0 || i + 1 == answers.size()) {
      ASSERT_TRUE(spin_until([&] { return calls().size() == i + 1; }, 30)) << calls().size();
    }
  }
  spin_for(0.3);  // the last replies
  int forgotten = 0;
  for (const auto& answer : answers) forgotten += answer.has_value();
  EXPECT_EQ(forgotten, kCount - 256);
  for (int i = 0; i < kCount - 256; ++i) EXPECT_EQ(answers[i], DeliveryResponse{}) << i;

  // A click on a forgotten one does nothing; on a remembered one it answers.
  control("InvokeAction", g_variant_new("(us)", 1u, "default"));
  control("InvokeAction", g_variant_new("(us)", std::uint32_t{kCount}, "default"));
  ASSERT_TRUE(spin_until([&] { return answers.back().has_value(); }));
  EXPECT_EQ(*answers.back(), (DeliveryResponse{Kind::Click, ""}));
  EXPECT_EQ(tokens.size(), 1u);
}

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

// A flood of notifications, half of them awaited, to a server that closes
// none: what the delivery remembers stays bounded, so memory stays flat.
// Long (a minute or so): run by `make stress`, which prints the figure.
TEST_F(DeliveryTest, DISABLED_MemoryStaysFlatUnderAFloodOfNotifications) {
  start_server();
  auto d = delivery();
  long answered = 0;
  long settled_kib = 0;
  constexpr long kCount = 100000;
  // The server's log, read as it grows: lines counted, not parsed.
  std::ifstream log(log_);
  long logged = 0;
  auto count_calls = [&] {
    std::string line;
    log.clear();
    for (auto start = log.tellg(); std::getline(log, line); start = log.tellg()) {
      if (log.eof()) {  // a line the server is still writing: read it whole next time
        log.clear();
        log.seekg(start);
        break;
      }
      logged += line.find("\"call\": \"Notify\"") != std::string::npos;
    }
    return logged;
  };
  for (long i = 0; i < kCount; ++i) {
    const bool awaited = i % 2 == 0;
    DeliveryRequest r = request(awaited, {{"a", "A"}, {"b", "B"}});
    r.body = "notification " + std::to_string(i) + std::string(200, '.');
    std::function<void(DeliveryResponse)> on_answer;
    if (awaited) on_answer = [&answered](DeliveryResponse) { ++answered; };
    d->deliver(std::move(r), std::move(on_answer), [](std::string) {});
    if ((i + 1) % 200 == 0) {
      ASSERT_TRUE(spin_until([&] { return count_calls() == i + 1; }, 60)) << logged;
    }
    if (i + 1 == 10000) settled_kib = resident_kib();
  }
  spin_for(0.5);
  const long end_kib = resident_kib();
  std::printf("flood of %ld notifications: resident %ld KiB after 10,000, %ld KiB at the end (%+ld KiB); "
              "%ld of the awaited ones let go unanswered\n",
              kCount, settled_kib, end_kib, end_kib - settled_kib, answered);
  EXPECT_LT(end_kib - settled_kib, 8 * 1024);
  EXPECT_EQ(answered, kCount / 2 - 128);  // all but the newest 128 awaited ones of the 256 remembered
}

// The bus closes a connection that sends it more than it takes. The
// delivery's connection is its own and never ends the process; the next
// notification connects again.
TEST_F(DeliveryTest, ABusThatClosesTheConnectionEndsNothingAndTheNextNotificationReconnects) {
  GPid small_bus = 0;
  const std::string address = spawn_bus("small", "<limit name=\"max_message_size\">4096</limit>", &small_bus);
  ASSERT_FALSE(address.empty());
  const std::string usual = getenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  start_server();
  auto d = delivery();
  DeliveryRequest big = request(true);
  big.body = std::string(16 * 1024, 'x');
  std::optional<DeliveryResponse> answer;
  d->deliver(std::move(big), [&](DeliveryResponse r) { answer = r; }, nullptr);
  ASSERT_TRUE(spin_until([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, DeliveryResponse{});

  std::optional<DeliveryResponse> small;
  d->deliver(request(true, {{"a", "A"}}), [&](DeliveryResponse r) { small = r; }, nullptr);
  ASSERT_TRUE(spin_until([&] { return calls().size() == 1; }));
  EXPECT_EQ(calls().back()["body"], "a &lt; b &amp; c");

  stop_server();
  setenv("DBUS_SESSION_BUS_ADDRESS", usual.c_str(), 1);
  kill(small_bus, SIGTERM);
  waitpid(small_bus, nullptr, 0);
}

using Event = DeliveryEvent::Kind;
std::vector<Event> kinds(const std::vector<DeliveryEvent>& events) {
  std::vector<Event> out;
  for (const auto& e : events) out.push_back(e.kind);
  return out;
}

// A notification followed from the desktop's taking it to its end.
TEST_F(DeliveryTest, EachEventOfANotificationIsToldInTurn) {
  start_server();
  auto d = delivery();
  std::vector<DeliveryEvent> events;
  const auto id = show_events(*d, request(false, {{"yes", "Oui"}}), events);
  EXPECT_EQ(kinds(events), std::vector<Event>{Event::Shown});
  control("InvokeAction", g_variant_new("(us)", id, "default"));
  control("InvokeAction", g_variant_new("(us)", id, "0"));
  control("Close", g_variant_new("(uu)", id, 2u));
  ASSERT_TRUE(spin_until([&] { return events.size() == 4; }));
  EXPECT_EQ(kinds(events), (std::vector<Event>{Event::Shown, Event::Click, Event::Action, Event::Closed}));
  EXPECT_EQ(events[2].action, "yes");
  EXPECT_EQ(events[3].reason, 2u);
  // Nothing after the end.
  control("InvokeAction", g_variant_new("(us)", id, "default"));
  spin_for(0.3);
  EXPECT_EQ(events.size(), 4u);

  // Closed by the page: the server is asked, and says so.
  std::vector<DeliveryEvent> closed;
  DeliveryId mine = 0;
  const auto other = show_events(*d, request(false), closed, &mine);
  d->close(mine);
  ASSERT_TRUE(spin_until([&] { return closed.size() == 2; }));
  EXPECT_EQ(closed[1].kind, Event::Closed);
  EXPECT_EQ(closed[1].reason, 3u);
  EXPECT_EQ(calls("CloseNotification").back()["id"], other);
}

TEST_F(DeliveryTest, WithoutAServiceANotificationFails) {
  // No server on the bus, and none to start.
  auto d = delivery();
  std::vector<DeliveryEvent> events;
  d->show(request(false), [&](const DeliveryEvent& e) { events.push_back(e); }, nullptr);
  ASSERT_TRUE(spin_until([&] { return !events.empty(); }, 5));
  EXPECT_EQ(kinds(events), std::vector<Event>{Event::Failed});
}

TEST_F(DeliveryTest, AKeyStillShownIsReplacedInPlace) {
  start_server();
  auto d = delivery();
  std::vector<DeliveryEvent> first, second, elsewhere;
  auto r = request(false);
  r.replaces = "https://service.example\nfil";
  const auto id = show_events(*d, r, first);
  const auto same = show_events(*d, r, second);
  EXPECT_EQ(same, id);
  EXPECT_EQ(calls().back()["replaces_id"], id);
  EXPECT_EQ(kinds(first), (std::vector<Event>{Event::Shown, Event::Closed}));  // gone from the desktop
  EXPECT_EQ(kinds(second), std::vector<Event>{Event::Shown});
  // Another key, or the first one closed: a notification of its own.
  r.replaces = "https://other.example\nfil";
  EXPECT_NE(show_events(*d, r, elsewhere), id);
  EXPECT_EQ(calls().back()["replaces_id"], 0);
}

TEST_F(DeliveryTest, PicturesSilenceAndPersistenceAsTheServerTakesThem) {
  start_server();
  auto d = delivery();
  std::vector<DeliveryEvent> events;
  auto r = request(false);
  r.sound = "bell";
  r.silent = true;
  r.persistent = true;
  r.picture = DeliveryPicture{2, 1, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)};
  show_events(*d, r, events);
  auto call = calls().back();
  EXPECT_EQ(call["hints"]["image-data"], Json::parse(R"({"width":2,"height":1,"rowstride":8,"has_alpha":true,
      "bits":8,"channels":4,"bytes":8,"first_pixel":[1,2,3,4]})"));
  EXPECT_EQ(call["hints"]["suppress-sound"], true);
  EXPECT_FALSE(call["hints"].contains("sound-name"));
  EXPECT_EQ(call["hints"]["urgency"], 2);
  EXPECT_EQ(call["expire_timeout"], 0);
  // A picture that is not its size never reaches the bus.
  r.picture = DeliveryPicture{2, 2, std::string(8, '\0')};
  show_events(*d, r, events);
  EXPECT_FALSE(calls().back()["hints"].contains("image-data"));
}

TEST_F(DeliveryTest, ATypedReplyComesFromTheNotificationWhereTheServerTakesOne) {
  start_server({"--capabilities", "actions,body,inline-reply"});
  auto d = delivery();
  std::vector<DeliveryEvent> events;
  auto r = request(false, {{"open", "Ouvrir"}, {"reply", "Répondre"}});
  r.reply = DeliveryReply{1, "Votre réponse", "Envoyer"};
  const auto id = show_events(*d, r, events);
  auto call = calls().back();
  EXPECT_EQ(call["actions"], Json::parse(R"(["default","","0","Ouvrir","inline-reply","Répondre"])"));
  EXPECT_EQ(call["hints"]["x-kde-reply-placeholder-text"], "Votre réponse");
  EXPECT_EQ(call["hints"]["x-kde-reply-submit-button-text"], "Envoyer");
  // Forged: an id not ours, a reply past its bound. Nothing.
  control("Reply", g_variant_new("(us)", id + 50, "pas pour toi"));
  control("Reply", g_variant_new("(us)", id, std::string(kMaxReplyBytes + 1, 'x').c_str()));
  spin_for(0.3);
  EXPECT_EQ(kinds(events), std::vector<Event>{Event::Shown});
  control("Reply", g_variant_new("(us)", id, "Oui, à midi"));
  ASSERT_TRUE(spin_until([&] { return events.size() == 2; }));
  EXPECT_EQ(events[1], (DeliveryEvent{Event::Reply, "reply", "Oui, à midi", 0}));
  // A server without typed replies shows the reply's action as a button.
  stop_server();
  start_server({"--capabilities", "actions,body"});
  spin_for(0.3);
  std::vector<DeliveryEvent> plain;
  show_events(*d, r, plain);
  EXPECT_EQ(calls().back()["actions"], Json::parse(R"(["default","","0","Ouvrir","1","Répondre"])"));
}

TEST_F(DeliveryTest, QuietWhileTheServerIsInhibited) {
  start_server({"--inhibited"});
  auto d = delivery();
  std::vector<DeliveryEvent> events;
  auto r = request(false);
  r.sound = "bell";
  d->prepare();
  ASSERT_TRUE(spin_until([&] { return d->quiet(); }));
  show_events(*d, r, events);
  EXPECT_EQ(calls().back()["hints"]["suppress-sound"], true);
  EXPECT_FALSE(calls().back()["hints"].contains("sound-name"));
  control("SetInhibited", g_variant_new("(b)", FALSE));
  ASSERT_TRUE(spin_until([&] { return !d->quiet(); }));
  show_events(*d, r, events);
  EXPECT_EQ(calls().back()["hints"]["sound-name"], "bell");
}

// Do not disturb is the notification server's to say: another client of
// the bus that sends its signal in the server's name changes nothing; a
// server that takes the name after another is asked what it is.
TEST_F(DeliveryTest, OnlyTheServerSaysWhetherItIsInhibited) {
  const std::string log = dir_ + "/quiet.log";
  setenv("TESSIVO_TEST_UI_LOG", log.c_str(), 1);
  start_server({"--inhibited"});
  auto d = delivery();
  d->prepare();
  ASSERT_TRUE(spin_until([&] { return d->quiet(); }));
  // Forged: on the server's path and interface, from another connection.
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&changed, "{sv}", "Inhibited", g_variant_new_boolean(FALSE));
  ASSERT_TRUE(g_dbus_connection_emit_signal(
      control_.get(), nullptr, "/org/freedesktop/Notifications", "org.freedesktop.DBus.Properties",
      "PropertiesChanged", g_variant_new("(sa{sv}as)", "org.freedesktop.Notifications", &changed, nullptr), nullptr));
  g_dbus_connection_flush_sync(control_.get(), nullptr, nullptr);
  // Then the server itself, still inhibited, and then no longer: the
  // signals come in that order.
  control("SetInhibited", g_variant_new("(b)", TRUE));
  control("SetInhibited", g_variant_new("(b)", FALSE));
  ASSERT_TRUE(spin_until([&] { return !d->quiet(); }));
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"desktop quiet", "desktop not quiet"}));
  // Another server takes the name: asked anew.
  stop_server();
  start_server({"--inhibited"});
  EXPECT_TRUE(spin_until([&] { return d->quiet(); }));
  unsetenv("TESSIVO_TEST_UI_LOG");
}

// Do not disturb from the desktop's settings: GNOME's show-banners alone
// says it, and only as a boolean; another key of its schema, the same key
// of another schema or a value of another type change nothing. A portal
// older than ReadOne is read with Read.
TEST_F(DeliveryTest, QuietIsShowBannersOfItsSchemaAlone) {
  const std::string log = dir_ + "/banners.log";
  setenv("TESSIVO_TEST_UI_LOG", log.c_str(), 1);
  start_server();
  for (const bool older : {false, true}) {
    fs::remove(log);
    std::vector<std::string> options = {"--no-banners"};
    if (older) options.push_back("--read-only");
    GPid portal = testing_support::start_stand_in("fake_settings_portal.py", options);
    ASSERT_GT(portal, 0);
    auto d = delivery();
    d->prepare();
    ASSERT_TRUE(spin_until([&] { return d->quiet(); })) << older;
    auto emit = [&](const char* schema, const char* key, GVariant* value) {
      glib::Owned<GVariant> reply(g_dbus_connection_call_sync(
          control_.get(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
          "org.tessivo.FakeSettings", "Emit", g_variant_new("(ssv)", schema, key, value), nullptr,
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    };
    const char* kSchema = "org.gnome.desktop.notifications";
    // Each side in turn: what must change nothing, then the same state
    // again (no change either), then the key itself, which the signals'
    // order makes the last heard.
    for (const bool banners : {true, false}) {
      emit(kSchema, "show-in-lock-screen", g_variant_new_boolean(banners));
      emit("org.gnome.desktop.interface", "show-banners", g_variant_new_boolean(banners));
      emit(kSchema, "show-banners", g_variant_new_string(banners ? "true" : "false"));
      emit(kSchema, "show-banners", g_variant_new_boolean(!banners));
      emit(kSchema, "show-banners", g_variant_new_boolean(banners));
      ASSERT_TRUE(spin_until([&] { return d->quiet() == !banners; })) << older;
    }
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"desktop quiet", "desktop not quiet", "desktop quiet"})) << older;
    d.reset();
    testing_support::stop_stand_in(portal);
  }
  unsetenv("TESSIVO_TEST_UI_LOG");
}

}  // namespace
}  // namespace tessivo::notifications
