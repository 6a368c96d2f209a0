// The keychain's Linux face against a Secret Service that never answers: a stand-in
// that owns the service's name on a private session bus and leaves every call
// unanswered, as a keyring stuck on its unlock prompt does. The bus and the stand-in
// die with the test process, even when it crashes.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/keychain/keychain.h"
#include "platform/keychain/read_line.h"
#include "plugins/storage/secure_session_storage_plugin.h"
#include "plugins/storage/settings_storage_plugin.h"
#include "support/fake_web_app.h"
#include "support/temp_dir.h"

namespace tv::platform {
namespace {

using namespace std::chrono_literals;

// A child that ends when this process ends, for whatever reason.
pid_t forkTied(int* readEnd) {
  int fds[2];
  if (pipe(fds) != 0)
    return -1;
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
      _exit(1);
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    return 0;
  }
  close(fds[1]);
  *readEnd = fds[0];
  return pid;
}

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
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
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
    int out = -1;
    pid_t bus = forkTied(&out);
    if (bus == 0) {
      std::string address = "--address=unix:path=" + (dir_->path() / "bus").string();
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", address.c_str(),
             "--print-address=1", nullptr);
      _exit(127);
    }
    if (bus < 0)
      return;
    address_ = readLine(out);
    close(out);
    if (address_.empty())
      return;
    pid_t service = forkTied(&out);
    if (service == 0)
      serveSilently(address_);
    if (service < 0)
      return;
    ready_ = readLine(out) == "ready";
    close(out);
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    unsetenv("DISPLAY");
  }

  static void TearDownTestSuite() { delete dir_; }

  void SetUp() override {
    if (!ready_)
      GTEST_SKIP() << "no dbus-daemon to run a private session bus";
  }

  static inline testing::TempDir* dir_ = new testing::TempDir("tv-silent");
  static inline std::string address_;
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
