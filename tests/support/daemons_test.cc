// The daemons tests start for themselves: each ends with the test process that started
// it, even when that process crashes; the private bus is the test's alone.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "support/private_session_bus.h"
#include "support/xvfb.h"

namespace tv::testing {
namespace {

// Runs `start` (which starts a daemon, keeps it running and returns its pid, -1 on
// failure) in a test process of its own that then crashes, and expects the daemon to
// end with it.
void expectDaemonEndsWhenItsTestCrashes(const char* name, const std::function<pid_t()>& start) {
  int started[2], go[2];
  ASSERT_EQ(pipe(started), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t test = fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    // A test process that starts its daemon and crashes before it could stop it.
    pid_t pid = start();
    char byte;
    if (write(started[1], &pid, sizeof pid) != sizeof pid || read(go[0], &byte, 1) != 1)
      _exit(1);
    std::abort();
  }
  close(started[1]);
  close(go[0]);
  pid_t daemon = -1;
  ASSERT_EQ(read(started[0], &daemon, sizeof daemon), static_cast<ssize_t>(sizeof daemon));
  ASSERT_GT(daemon, 0) << name << " did not start";
  int handle = static_cast<int>(syscall(SYS_pidfd_open, daemon, 0));
  ASSERT_GE(handle, 0);
  ASSERT_EQ(write(go[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(test, &status, 0), test);
  ASSERT_TRUE(WIFSIGNALED(status));
  pollfd ended{handle, POLLIN, 0};
  bool gone = poll(&ended, 1, 10000) == 1;
  EXPECT_TRUE(gone) << name << " " << daemon << " outlived its test process";
  if (!gone)
    kill(daemon, SIGTERM);
  close(handle);
  close(started[0]);
  close(go[1]);
}

TEST(XvfbServerTest, ServerEndsWhenTheTestProcessCrashes) {
  expectDaemonEndsWhenItsTestCrashes("Xvfb", [] {
    auto* server = new XvfbServer;  // never stopped: its process crashes
    return server->start().empty() ? server->pid() : -1;
  });
}

TEST(PrivateBusTest, DaemonEndsWhenTheTestProcessCrashes) {
  expectDaemonEndsWhenItsTestCrashes("dbus-daemon", [] {
    auto* bus = new PrivateSessionBus;  // never stopped: its process crashes
    return bus->start() ? bus->pid() : -1;
  });
}

TEST(PrivateBusTest, StandsForTheProcesssBusesAndStartsNoServiceOfTheMachine) {
  PrivateSessionBus bus;
  ASSERT_TRUE(bus.start(PrivateSessionBus::kSessionAndSystemBus));
  const std::string address = bus.address();
  EXPECT_EQ(g_getenv("DBUS_SESSION_BUS_ADDRESS"), address);
  EXPECT_EQ(g_getenv("DBUS_SYSTEM_BUS_ADDRESS"), address);

  GError* error = nullptr;
  GDBusConnection* client = connectToBus(address, &error);
  ASSERT_NE(client, nullptr) << error->message;
  // A name the machine's own session bus would start a service for.
  GVariant* started = g_dbus_connection_call_sync(
      client, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "StartServiceByName", g_variant_new("(su)", "org.freedesktop.secrets", 0u), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  EXPECT_EQ(started, nullptr);
  EXPECT_TRUE(g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN))
      << (error ? error->message : "started");
  g_clear_error(&error);
  if (started)
    g_variant_unref(started);
  g_dbus_connection_close_sync(client, nullptr, nullptr);
  g_object_unref(client);

  // Nothing is left behind: the socket goes with the daemon.
  const std::string socket =
      address.substr(address.find('=') + 1, address.find(',') - address.find('=') - 1);
  struct stat info;
  EXPECT_EQ(stat(socket.c_str(), &info), 0) << socket;
  bus.stop();
  EXPECT_NE(stat(socket.c_str(), &info), 0) << socket << " outlived its bus";
  EXPECT_EQ(g_getenv("DBUS_SESSION_BUS_ADDRESS"), address);
}

}  // namespace
}  // namespace tv::testing
