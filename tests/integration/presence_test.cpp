// The user's presence as the program hears it from the desktop
// (tests/support/fake_idle_monitor.py on a private bus, which stands for
// the system's bus too): GNOME's idle monitor watched, the freedesktop
// screen saver asked now and then, the lock from every source; a monitor
// that goes and comes back is found again.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/glib/owned.h"
#include "shell/gtk/presence.h"
#include "tests/support/private_bus.h"
#include "tests/support/stand_in.h"

namespace tessivo::shell::gtk {
namespace {

namespace fs = std::filesystem;
using glib::Owned;
using namespace std::chrono_literals;
using testing_support::spin_until;

class PresenceTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/tessivo-presence-XXXXXX";
    dir_ = g_mkdtemp(pattern);
    bus_.emplace();
    // logind's stand-in is on the same bus.
    g_setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_->address().c_str(), TRUE);
    ASSERT_TRUE(bus_->control());
  }

  static void TearDownTestSuite() {
    bus_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  void TearDown() override { testing_support::stop_stand_in(monitor_); }

  void start_monitor(std::vector<std::string> options) {
    log_ = dir_ / ("calls-" + std::to_string(++started_) + ".jsonl");
    options.insert(options.begin(), {"--log", log_.string(), "--logind"});
    monitor_ = testing_support::start_stand_in("fake_idle_monitor.py", std::move(options));
    ASSERT_GT(monitor_, 0);
  }

  static void control(const char* method, GVariant* parameters) {
    Owned<GVariant> reply(g_dbus_connection_call_sync(bus_->control(), "org.tessivo.FakeIdle", "/FakeIdle",
                                                      "org.tessivo.FakeIdle", method, parameters, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
  }

  // How many calls of `method` the stand-in had.
  int calls(const std::string& method) {
    std::ifstream in(log_);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.find("\"" + method + "\"") != std::string::npos;
    return n;
  }

  struct Heard {
    std::vector<bool> user;
    std::map<std::string, bool> screen;
  };

  std::unique_ptr<Presence::Watch> watch(Heard& heard, std::chrono::milliseconds threshold) {
    return presence_.watch(
        threshold, [&heard](bool idle) { heard.user.push_back(idle); },
        [&heard](std::string_view source, bool locked) { heard.screen[std::string(source)] = locked; });
  }

  static inline fs::path dir_;
  static inline std::optional<testing_support::PrivateBus> bus_;
  static inline int started_ = 0;
  fs::path log_;
  GPid monitor_ = 0;
  DesktopPresence presence_;
};

TEST_F(PresenceTest, GnomesMonitorIsWatchedNotAsked) {
  start_monitor({});
  Heard heard;
  auto watching = watch(heard, 60s);
  ASSERT_TRUE(spin_until([&] { return heard.user.size() == 1 && heard.screen.size() == 3; }));
  EXPECT_EQ(heard.user, std::vector<bool>{false});
  EXPECT_EQ(heard.screen, (std::map<std::string, bool>{{"gnome-screensaver", false}, {"logind", false},
                                                       {"screensaver", false}}));
  control("SetIdle", g_variant_new("(b)", TRUE));
  ASSERT_TRUE(spin_until([&] { return heard.user.size() == 2; }));
  control("SetIdle", g_variant_new("(b)", FALSE));
  ASSERT_TRUE(spin_until([&] { return heard.user.size() == 3; }));
  EXPECT_EQ(heard.user, (std::vector<bool>{false, true, false}));
  control("SetLocked", g_variant_new("(b)", TRUE));
  ASSERT_TRUE(spin_until([&] { return heard.screen == std::map<std::string, bool>{{"gnome-screensaver", true},
                                                                                 {"logind", true},
                                                                                 {"screensaver", true}}; }));
  // Asked once, watched since: nothing wakes the program while it waits.
  EXPECT_EQ(calls("GetIdletime"), 1);
  EXPECT_EQ(calls("AddIdleWatch"), 1);
  EXPECT_EQ(calls("org.freedesktop.ScreenSaver.GetSessionIdleTime"), 0);
  // Its watches go with it.
  watching.reset();
  ASSERT_TRUE(spin_until([&] { return calls("RemoveWatch") >= 1; }));
}

TEST_F(PresenceTest, AMonitorThatGoesIsFoundAgain) {
  start_monitor({});
  Heard heard;
  auto watching = watch(heard, 60s);
  ASSERT_TRUE(spin_until([&] { return heard.user.size() == 1; }));
  // The shell restarts: its names leave the bus, and come back.
  testing_support::stop_stand_in(monitor_);
  start_monitor({});
  ASSERT_TRUE(spin_until([&] { return calls("AddIdleWatch") == 1; }));
  control("SetIdle", g_variant_new("(b)", TRUE));
  ASSERT_TRUE(spin_until([&] { return !heard.user.empty() && heard.user.back(); }));
}

// Without GNOME's monitor (KDE and others): the idle time, asked when the
// user could have passed the threshold, then every few seconds until they
// are back. (A threshold of two seconds keeps the test short; a page's is a
// minute at least.)
TEST_F(PresenceTest, WithoutGnomesMonitorTheScreenSaverIsAskedNowAndThen) {
  start_monitor({"--without", "mutter"});
  Heard heard;
  auto watching = watch(heard, 2s);
  ASSERT_TRUE(spin_until([&] { return heard.user.size() == 1; }));
  EXPECT_EQ(heard.user, std::vector<bool>{false});
  control("SetIdle", g_variant_new("(b)", TRUE));
  ASSERT_TRUE(spin_until([&] { return heard.user.size() == 2; }, 15));
  control("SetIdle", g_variant_new("(b)", FALSE));
  ASSERT_TRUE(spin_until([&] { return heard.user.size() == 3; }, 15));
  EXPECT_EQ(heard.user, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(calls("GetIdletime"), 0);
  // A handful of questions in those seconds, not a loop.
  EXPECT_LE(calls("org.freedesktop.ScreenSaver.GetSessionIdleTime"), 6);
}

}  // namespace
}  // namespace tessivo::shell::gtk
