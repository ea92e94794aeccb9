// The desktop's light or dark style as the program hears it: from the
// Settings portal (tests/support/fake_settings_portal.py) on a private bus,
// a current one or one older than ReadOne, and from GNOME's own setting
// where no portal answers; at start and on every change.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "shell/glib/owned.h"
#include "shell/gtk/appearance.h"
#include "tests/support/private_bus.h"
#include "tests/support/stand_in.h"

namespace tessivo::shell::gtk {
namespace {

namespace fs = std::filesystem;
using glib::Owned;
using Heard = std::vector<std::optional<bool>>;

class AppearanceTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/tessivo-appearance-XXXXXX";
    dir_ = g_mkdtemp(pattern);
    // GNOME's settings from a file of the test's own, with the system's schemas.
    g_setenv("GSETTINGS_BACKEND", "keyfile", TRUE);
    g_setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), TRUE);
    fs::create_directories(dir_ / "config" / "glib-2.0" / "settings");
    bus_.emplace();
    ASSERT_TRUE(bus_->control());
  }

  static void TearDownTestSuite() {
    bus_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  void TearDown() override { stop_portal(); }

  static void set_gnome(const std::string& value) {
    const fs::path file = dir_ / "config" / "glib-2.0" / "settings" / "keyfile";
    const fs::path written = file.string() + ".new";
    std::ofstream(written) << "[org/gnome/desktop/interface]\ncolor-scheme='" << value << "'\n";
    fs::rename(written, file);
  }

  void start_portal(std::vector<std::string> options) {
    portal_ = testing_support::start_stand_in("fake_settings_portal.py", std::move(options));
    ASSERT_GT(portal_, 0);
  }

  void stop_portal() { testing_support::stop_stand_in(portal_); }

  static void set_portal(guint32 value) {
    Owned<GVariant> reply(g_dbus_connection_call_sync(
        bus_->control(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.tessivo.FakeSettings",
        "SetColorScheme", g_variant_new("(u)", value), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    ASSERT_TRUE(reply);
  }

  // Runs the main loop until `heard` holds `count` values, or `seconds` pass.
  static const Heard& wait(const Heard& heard, std::size_t count, double seconds = 10) {
    testing_support::spin_until([&] { return heard.size() >= count; }, seconds);
    return heard;
  }

  static inline fs::path dir_;
  static inline std::optional<testing_support::PrivateBus> bus_;
  GPid portal_ = 0;
};

TEST_F(AppearanceTest, FollowsThePortalOrGnomeFromTheStartAndLive) {
  const std::optional<bool> none;
  const struct {
    const char* what;
    std::vector<std::string> portal;  // its options; empty: no portal
    const char* gnome;                // GNOME's setting at start, then after the change
    const char* gnome_then;
    std::optional<guint32> portal_then;  // the portal's change
    Heard expected;
  } cases[] = {
      {"a portal with ReadOne", {"--color-scheme", "1"}, "prefer-light", "prefer-light", 2, {true, false}},
      {"a portal back to no preference", {"--color-scheme", "2"}, "prefer-dark", "prefer-dark", 0, {false, none}},
      {"an older portal, with Read alone", {"--read-only", "--color-scheme", "2"}, "default", "default", 1,
       {false, true}},
      {"no portal: GNOME's setting", {}, "prefer-dark", "prefer-light", std::nullopt, {true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set_gnome(c.gnome);
    if (!c.portal.empty()) start_portal(c.portal);
    Heard heard;
    {
      Appearance appearance([&](std::optional<bool> dark) { heard.push_back(dark); });
      // The start does not wait for the desktop's answer.
      EXPECT_TRUE(heard.empty());
      ASSERT_EQ(wait(heard, 1), Heard{c.expected.front()});
      if (c.portal_then) set_portal(*c.portal_then);
      if (std::string_view(c.gnome_then) != c.gnome) set_gnome(c.gnome_then);
      EXPECT_EQ(wait(heard, 2), c.expected);
    }
    stop_portal();
    // Gone, it hears nothing more, and what was on its way finds nothing.
    wait(heard, 3, 0.3);
    EXPECT_EQ(heard, c.expected);
  }
}

TEST_F(AppearanceTest, DroppedBeforeTheDesktopAnswersItHearsNothing) {
  start_portal({"--color-scheme", "1"});
  Heard heard;
  { Appearance appearance([&](std::optional<bool> dark) { heard.push_back(dark); }); }
  // The bus and the portal answer a program that is gone: nothing of it is touched.
  EXPECT_TRUE(wait(heard, 1, 0.5).empty());
}

// Anyone on the session bus can send the portal's signal; restyling the
// window costs some 30 ms each time. A flood of flips restyles it a few
// times a second at most, and ends on the desktop's last word.
TEST_F(AppearanceTest, AFloodOfChangesIsHeardAFewTimesASecondEndingOnTheLast) {
  start_portal({"--color-scheme", "1"});
  Heard heard;
  Appearance appearance([&](std::optional<bool> dark) { heard.push_back(dark); });
  ASSERT_EQ(wait(heard, 1), Heard{true});
  const auto started = std::chrono::steady_clock::now();
  Owned<GVariant> reply(g_dbus_connection_call_sync(
      bus_->control(), "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.tessivo.FakeSettings",
      "Flood", g_variant_new("(u)", 20000u), nullptr, G_DBUS_CALL_FLAGS_NONE, 60000, nullptr, nullptr));
  ASSERT_TRUE(reply);
  // Every signal read, then the spacing's end.
  wait(heard, 1000, 3);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_LE(heard.size(), 2 + static_cast<std::size_t>(seconds * 1000 / Appearance::kSpacingMs)) << seconds << " s";
  EXPECT_GE(heard.size(), 2u);
  EXPECT_EQ(heard.back(), std::optional<bool>(true));
}

}  // namespace
}  // namespace tessivo::shell::gtk
