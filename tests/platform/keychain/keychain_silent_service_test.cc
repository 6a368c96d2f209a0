// The keychain's Linux face against a Secret Service that never answers: a stand-in
// that owns the service's name on a private session bus and leaves every call
// unanswered, as a keyring stuck on its unlock prompt does. The bus and the stand-in
// die with the test process, even when it crashes.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/keychain/keychain.h"
#include "plugins/storage/secure_session_storage_plugin.h"
#include "plugins/storage/settings_storage_plugin.h"
#include "support/fake_web_app.h"
#include "support/private_session_bus.h"
#include "support/tied_process.h"

namespace tv::platform {
namespace {

using namespace std::chrono_literals;

// Drops every incoming method call before the connection could answer it itself.
GDBusMessage* swallowCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

// Owns the Secret Service's name on `address` and answers no call it receives.
[[noreturn]] void serveSilently(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* bus = testing::connectToBus(address, &error);
  if (!bus)
    _exit(2);
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!owned)
    _exit(3);
  g_dbus_connection_add_filter(bus, swallowCalls, nullptr, nullptr);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;)
    pause();
}

class SilentSecretServiceTest : public ::testing::Test {
 protected:
  static constexpr auto kBound = 500ms;

  static void SetUpTestSuite() {
    if (!bus_.start())
      return;
    int out = -1;
    pid_t service = testing::forkTied(nullptr, &out);
    if (service == 0)
      serveSilently(bus_.address());
    if (service < 0)
      return;
    ready_ = testing::readLine(out) == "ready";
    close(out);
    unsetenv("DISPLAY");
  }

  static void TearDownTestSuite() {
    // A keychain thread left waiting on the stand-in still holds the process's shared
    // session connection, which would end the process once the bus goes away.
    if (GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(session, FALSE);
      g_object_unref(session);
    }
    bus_.stop();
  }

  void SetUp() override {
    if (!ready_)
      GTEST_SKIP() << "no dbus-daemon to run a private session bus";
  }

  static inline testing::PrivateSessionBus bus_;
  static inline bool ready_ = false;
};

TEST_F(SilentSecretServiceTest, TokenCallsSettleWithinTheBoundAndOtherPluginsKeepAnswering) {
  testing::FakeWebApp app;
  app.device().set<Keychain>(Keychain::CreateLinux(kBound));
  app.add(std::make_shared<plugins::SecureSessionStoragePlugin>());
  app.add(std::make_shared<plugins::SettingsStoragePlugin>());

  struct Case {
    const char* method;
    nlohmann::json options;
    const char* rejection;  // null: resolves with a null token
  } cases[] = {
      {"setToken", {{"token", "s3cret-token"}}, "Failed to store token"},
      {"getToken", nlohmann::json::object(), nullptr},
      {"removeToken", nlohmann::json::object(), "Failed to remove token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    ::testing::internal::CaptureStderr();
    auto start = std::chrono::steady_clock::now();
    std::string id = app.call("SecureSessionStorage", c.method, c.options);
    auto took = std::chrono::steady_clock::now() - start;
    std::string err = ::testing::internal::GetCapturedStderr();
    // Settled, and not long after the bound: the call queue is free again.
    ASSERT_EQ(app.answerCount(id), 1u);
    EXPECT_LT(took, kBound + 1500ms);
    if (c.rejection)
      EXPECT_EQ(app.rejected(id), c.rejection);
    else
      EXPECT_EQ(app.resolved(id), (nlohmann::json{{"token", nullptr}}));
    EXPECT_NE(err.find("no answer from the Secret Service within 500 ms"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("s3cret"), std::string::npos) << err;

    std::string other = app.call("SettingsStorage", "set", {{"key", "k"}, {"value", c.method}});
    EXPECT_EQ(app.resolved(other), nlohmann::json::object());
  }
  EXPECT_EQ(app.resolved(app.call("SettingsStorage", "getAll")),
            (nlohmann::json{{"k", "removeToken"}}));
}

}  // namespace
}  // namespace tv::platform
