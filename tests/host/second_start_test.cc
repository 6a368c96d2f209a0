// A second start of the desktop app as a user makes it: the executable run again while
// the first start runs, on the same display and session bus.
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/private_session_bus.h"
#include "support/temp_dir.h"
#include "support/tied_process.h"
#include "support/xvfb.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Whether `name` has an owner on the bus at `address` within 60 s.
bool nameOwned(const std::string& address, const char* name) {
  GDBusConnection* bus = tv::testing::connectToBus(address);
  bool owned = false;
  for (int tries = 0; bus && !owned && tries < 600; ++tries) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    if (reply) {
      gboolean has = FALSE;
      g_variant_get(reply, "(b)", &has);
      owned = has;
      g_variant_unref(reply);
    }
    if (!owned)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (bus)
    g_object_unref(bus);
  return owned;
}

struct Outcome {
  int status;
  std::string err;
};

// Runs the shell with `arguments` to its end (at most 60 s).
Outcome runShell(const std::string& arguments) {
  tv::testing::TempDir dir("tv_second_start");
  auto err = dir.path() / "err";
  std::string command = "timeout 60 " + std::string(TV_SHELL_BINARY) + " " + arguments +
                        " >/dev/null 2>" + err.string() + " </dev/null";
  int status = std::system(command.c_str());
  std::ifstream in(err);
  std::stringstream text;
  text << in.rdbuf();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

class SecondStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(xvfb_.start(), "");
    if (!bus_.start())
      GTEST_SKIP() << "no dbus-daemon for a private session bus";
    setenv("TESSAVINE_DATA_DIR", data_.path().c_str(), 1);
    // The starts that end normally run no leak check of the toolkit's own allocations.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
  }

  tv::testing::XvfbServer xvfb_;
  tv::testing::PrivateSessionBus bus_;
  tv::testing::TempDir data_{"tv_second_start"};
  const std::filesystem::path webapp_ =
      std::filesystem::canonical(std::string(TV_SOURCE_DIR) + "/webapp");
};

TEST_F(SecondStartTest, OpensAnotherWindowOfTheSameAppAndRefusesAnotherApp) {
  pid_t first = tv::testing::spawnTied({TV_SHELL_BINARY, webapp_.string()}, nullptr, nullptr);
  ASSERT_GT(first, 0);
  ASSERT_TRUE(nameOwned(bus_.address(), "app.tessavine.shell"));

  tv::testing::TempDir other("tv_other_app");
  std::ofstream(other.path() / "index.html") << "<title>other</title>";
  for (std::string app : {other.path().string(), std::string("http://127.0.0.1:9/")}) {
    SCOPED_TRACE(app);
    Outcome o = runShell(app);
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err, HasSubstr("tessavine: app.tessavine.shell is already running, showing " +
                                 webapp_.string()));
    EXPECT_THAT(o.err, HasSubstr("another bundle identifier"));
    EXPECT_THAT(o.err, HasSubstr("tessavine --info FILE " + app));
  }
  // The same folder, however it is spelled: another window of the running app.
  for (std::string app : {webapp_.string() + "/", std::string(TV_SOURCE_DIR) + "/src/../webapp"}) {
    SCOPED_TRACE(app);
    Outcome o = runShell(app);
    EXPECT_EQ(o.status, 0);
    EXPECT_THAT(o.err, Not(HasSubstr("already running")));
  }
  // With a bundle identifier of its own, another app runs alongside.
  pid_t alongside = tv::testing::spawnTied(
      {TV_SHELL_BINARY, "--info", std::string(TV_SOURCE_DIR) + "/examples/info.json",
       other.path().string()},
      nullptr, nullptr);
  ASSERT_GT(alongside, 0);
  EXPECT_TRUE(nameOwned(bus_.address(), "app.tessavine.example"));
  EXPECT_EQ(waitpid(alongside, nullptr, WNOHANG), 0) << "it ended";
  stop(alongside);
  EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0) << "the first start ended";
  stop(first);
}

// An identifier GLib takes for no application id still makes one app: its own id is
// made from it, alike for every start.
TEST_F(SecondStartTest, OneAppAlsoForABundleIdentifierThatIsNoApplicationId) {
  tv::testing::TempDir other("tv_other_app");
  std::ofstream(other.path() / "index.html") << "<title>other</title>";
  const auto info = other.path() / "info.json";
  struct Case {
    std::string identifier;  // as JSON
    std::string name;        // in the refusal
    std::string applicationId;
  } cases[] = {
      {"\"myapp\"", "myapp", "_.myapp"},
      {"\"com.9tools.app\"", "com.9tools.app", "com._39tools.app"},
      {"42", "tessavine", "_.tessavine"},  // not text: the app without an identifier
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier);
    std::ofstream(info) << "{\"CFBundleIdentifier\": " << c.identifier << "}";
    pid_t first = tv::testing::spawnTied(
        {TV_SHELL_BINARY, "--info", info.string(), webapp_.string()}, nullptr, nullptr);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(nameOwned(bus_.address(), c.applicationId.c_str()));

    Outcome refused = runShell("--info " + info.string() + " " + other.path().string());
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.err, HasSubstr("tessavine: " + c.name + " is already running, showing " +
                                       webapp_.string()));
    Outcome again = runShell("--info " + info.string() + " " + webapp_.string());
    EXPECT_EQ(again.status, 0);
    EXPECT_THAT(again.err, Not(HasSubstr("already running")));
    EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0) << "the first start ended";
    stop(first);
  }
}

}  // namespace
