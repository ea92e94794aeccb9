// The dock's count as docks hear it: the LauncherEntry signal on a private
// bus of GLib's test D-Bus, sent without blocking the main loop.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/glib/owned.h"
#include "shell/glib/subscription.h"
#include "shell/gtk/desktop_services.h"
#include "tests/support/private_bus.h"

namespace tessivo::shell::gtk {
namespace {

using glib::Owned;

// One Update signal, decoded. The defaults stay where a property is absent, so a count of -1 means
// none was sent, which differs from a sent 0.
struct Heard {
  std::string uri;
  gint64 count = -1;
  bool visible = false;
  bool urgent = false;
  bool operator==(const Heard&) const = default;
};

class DockTest : public testing::Test {
 protected:
  void SetUp() override {
    bus_.emplace();
    ASSERT_TRUE(bus_->control());
    // Sender and object path are left null, so an Update from any connection on this bus is
    // recorded. The handler gets a bare pointer to `heard_`, which must outlive the subscription.
    subscription_ = glib::Subscription::subscribe(
        bus_->control(), nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr,
        +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
            gpointer data) {
          Heard heard;
          const char* uri = nullptr;
          GVariantIter* raw = nullptr;
          g_variant_get(parameters, "(&sa{sv})", &uri, &raw);
          // The "a{sv}" part of the format allocates an iterator that the caller must free; "&s"
          // only borrows from `parameters`, hence the copy into `heard.uri`.
          Owned<GVariantIter> properties(raw);
          heard.uri = uri;
          const char* key = nullptr;
          GVariant* value = nullptr;
          // The loop call frees each `value` before it fetches the next, so leaving early with a
          // break would leak one.
          while (g_variant_iter_loop(properties.get(), "{&sv}", &key, &value)) {
            const std::string name = key;
            if (name == "count") heard.count = g_variant_get_int64(value);
            if (name == "count-visible") heard.visible = g_variant_get_boolean(value);
            if (name == "urgent") heard.urgent = g_variant_get_boolean(value);
          }
          static_cast<std::vector<Heard>*>(data)->push_back(heard);
        },
        &heard_);
  }

  void TearDown() override {
    // The subscription sits on the bus's control connection, so it goes first.
    subscription_ = {};
    bus_.reset();
  }

  // Running out of time is no failure here: the caller compares what came. `heard_` is never
  // emptied, so `count` is the total since the test began, not the number of new signals.
  const std::vector<Heard>& wait(std::size_t count, double seconds = 5) {
    testing_support::spin_until([&] { return heard_.size() >= count; }, seconds);
    return heard_;
  }

  std::optional<testing_support::PrivateBus> bus_;
  glib::Subscription subscription_;
  std::vector<Heard> heard_;
};

TEST_F(DockTest, TheCountTheMarkAndNothingReachTheDockForTheProgramsEntry) {
  DockBadge dock("com.norvane.tessivo.desktop");
  const std::string uri = "application://com.norvane.tessivo.desktop";
  // Set before the bus answered: nothing blocks, and the latest goes.
  dock.set_badge({.count = 3});
  dock.set_badge({.count = 7});
  // The handler runs only while the main context is iterated, which first happens in `wait`.
  EXPECT_TRUE(heard_.empty());
  ASSERT_EQ(wait(1), (std::vector<Heard>{{uri, 7, true, false}}));
  dock.set_badge({.flag = true});
  dock.set_badge({});
  dock.flush();
  EXPECT_EQ(wait(3), (std::vector<Heard>{{uri, 7, true, false}, {uri, 0, false, true}, {uri, 0, false, false}}));
  // Nothing more comes than was set.
  EXPECT_EQ(wait(4, 0.3).size(), 3u);
}

TEST_F(DockTest, WithoutABusNothingBlocksAndTheNextChangeTriesAgain) {
  const std::string address = bus_->address();
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", TRUE);
  DockBadge dock("x.desktop");
  g_test_expect_message(G_LOG_DOMAIN, G_LOG_LEVEL_WARNING, "*dock*");
  dock.set_badge({.count = 1});
  // Expected to run its full half second, which gives the failed connection time to log its
  // warning before the assertion below.
  wait(1, 0.5);
  g_test_assert_expected_messages();
  EXPECT_TRUE(heard_.empty());
  // The bus is back: the next change reaches the dock.
  g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
  dock.set_badge({.count = 2});
  // The 1 set while the bus was away is not sent late: 2 is the first count heard.
  EXPECT_EQ(wait(1), (std::vector<Heard>{{"application://x.desktop", 2, true, false}}));
}

}  // namespace
}  // namespace tessivo::shell::gtk
