// The dock's count as docks hear it: the LauncherEntry signal on a private
// bus of GLib's test D-Bus, sent without blocking the main loop.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shell/glib/owned.h"
#include "shell/gtk/desktop_services.h"

namespace tessivo::shell::gtk {
namespace {

using glib::Owned;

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
    bus_.reset(g_test_dbus_new(G_TEST_DBUS_NONE));
    g_test_dbus_up(bus_.get());
    listener_.reset(g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(bus_.get()),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    ASSERT_TRUE(listener_);
    subscription_ = g_dbus_connection_signal_subscribe(
        listener_.get(), nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
            gpointer data) {
          Heard heard;
          const char* uri = nullptr;
          GVariantIter* raw = nullptr;
          g_variant_get(parameters, "(&sa{sv})", &uri, &raw);
          Owned<GVariantIter> properties(raw);
          heard.uri = uri;
          const char* key = nullptr;
          GVariant* value = nullptr;
          while (g_variant_iter_loop(properties.get(), "{&sv}", &key, &value)) {
            const std::string name = key;
            if (name == "count") heard.count = g_variant_get_int64(value);
            if (name == "count-visible") heard.visible = g_variant_get_boolean(value);
            if (name == "urgent") heard.urgent = g_variant_get_boolean(value);
          }
          static_cast<std::vector<Heard>*>(data)->push_back(heard);
        },
        &heard_, nullptr);
  }

  void TearDown() override {
    g_dbus_connection_signal_unsubscribe(listener_.get(), subscription_);
    listener_.reset();
    g_test_dbus_down(bus_.get());
  }

  const std::vector<Heard>& wait(std::size_t count, double seconds = 5) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (heard_.size() < count && std::chrono::steady_clock::now() < deadline)
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return heard_;
  }

  Owned<GTestDBus> bus_;
  Owned<GDBusConnection> listener_;
  guint subscription_ = 0;
  std::vector<Heard> heard_;
};

TEST_F(DockTest, TheCountTheMarkAndNothingReachTheDockForTheProgramsEntry) {
  DockBadge dock("com.norvane.tessivo.desktop");
  const std::string uri = "application://com.norvane.tessivo.desktop";
  // Set before the bus answered: nothing blocks, and the latest goes.
  dock.set_badge({.count = 3});
  dock.set_badge({.count = 7});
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
  const std::string address = g_test_dbus_get_bus_address(bus_.get());
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", TRUE);
  DockBadge dock("x.desktop");
  g_test_expect_message(G_LOG_DOMAIN, G_LOG_LEVEL_WARNING, "*dock*");
  dock.set_badge({.count = 1});
  wait(1, 0.5);
  g_test_assert_expected_messages();
  EXPECT_TRUE(heard_.empty());
  // The bus is back: the next change reaches the dock.
  g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
  dock.set_badge({.count = 2});
  EXPECT_EQ(wait(1), (std::vector<Heard>{{"application://x.desktop", 2, true, false}}));
}

}  // namespace
}  // namespace tessivo::shell::gtk
