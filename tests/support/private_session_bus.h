// A test's own D-Bus bus: a dbus-daemon of its own, with no service files, so only
// what the test itself puts on the bus answers and nothing of the machine's is ever
// started or reached. The daemon ends with stop() or the destructor, and in any case
// with the thread that started it (a crash of the test process included): start it on
// the main thread. It leaves no file behind.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>

namespace tv::testing {

class PrivateSessionBus {
 public:
  // Which of the process's buses the private one stands for.
  enum Serves { kSessionBus, kSessionAndSystemBus };

  PrivateSessionBus() = default;
  ~PrivateSessionBus() { stop(); }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // Starts the daemon and points DBUS_SESSION_BUS_ADDRESS (and, for
  // kSessionAndSystemBus, DBUS_SYSTEM_BUS_ADDRESS) at it, so set it up before anything
  // connects. False when no daemon could be started (dbus-daemon is not installed).
  bool start(Serves serves = kSessionBus);
  // Ends the daemon. The variables keep the ended bus's address, so what connects
  // later fails instead of reaching the user's own bus.
  void stop();

  bool running() const { return pid_ > 0; }
  // The daemon's process; -1 when it is not running.
  pid_t pid() const { return pid_; }
  // The address clients connect to; empty when not running.
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// A connection of the test's own to the bus at `address` (a stand-in service's, say),
// shared with nothing else; the caller owns it. Null, with `error` set, when it fails.
GDBusConnection* connectToBus(const std::string& address, GError** error = nullptr);

// A suite whose tests share one private session bus, up from the suite's start to its
// end. A test fails when the bus could not be started.
class PrivateSessionBusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bus_.start(); }
  static void TearDownTestSuite() { bus_.stop(); }
  void SetUp() override {
    ASSERT_TRUE(bus_.running()) << "no dbus-daemon to run a private session bus";
  }

  static const std::string& address() { return bus_.address(); }

 private:
  static inline PrivateSessionBus bus_;
};

}  // namespace tv::testing
