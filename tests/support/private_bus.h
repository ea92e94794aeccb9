// What the integration tests share: a session bus of the test's own
// (GLib's test bus, which starts no services: the test starts its stand-ins
// itself) with a connection of the test's to drive them, and the main loop
// run until what a test waits for has come.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <string>
#include <thread>

#include "shell/glib/owned.h"

namespace tessivo::testing_support {

// Up while it lives; DBUS_SESSION_BUS_ADDRESS names it meanwhile.
class PrivateBus {
 public:
  PrivateBus() : bus_(g_test_dbus_new(G_TEST_DBUS_NONE)) {
    g_test_dbus_up(bus_.get());
    control_ = connect();
  }
  ~PrivateBus() {
    control_.reset();
    g_test_dbus_down(bus_.get());
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  std::string address() const { return g_test_dbus_get_bus_address(bus_.get()); }
  // The test's own connection, for calls to its stand-ins.
  GDBusConnection* control() const { return control_.get(); }
  // Another connection of the test's (to listen apart); null if none.
  glib::Owned<GDBusConnection> connect() const {
    return glib::Owned<GDBusConnection>(g_dbus_connection_new_for_address_sync(
        address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
  }

 private:
  glib::Owned<GTestDBus> bus_;
  glib::Owned<GDBusConnection> control_;
};

// Runs the default main context until `done()`, or `seconds` pass; whether
// it came.
template <typename F>
bool spin_until(F done, double seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Runs it for `seconds`: a quiet period in which a test shows that nothing
// more comes.
inline void spin_for(double seconds) {
  spin_until([] { return false; }, seconds);
}

}  // namespace tessivo::testing_support
