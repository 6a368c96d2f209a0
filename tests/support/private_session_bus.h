// A test suite's own session bus: GTestDBus starts a dbus-daemon, points
// DBUS_SESSION_BUS_ADDRESS at it, and its watcher ends the daemon when the test
// process ends, crash included.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

namespace tv::testing {

class PrivateSessionBusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
  }
  static void TearDownTestSuite() {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
    bus_ = nullptr;
  }
  static std::string address() { return g_test_dbus_get_bus_address(bus_); }

 private:
  static inline GTestDBus* bus_ = nullptr;
};

}  // namespace tv::testing
